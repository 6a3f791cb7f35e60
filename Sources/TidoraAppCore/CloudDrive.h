#pragma once
// The application's one contact with the drive's File Provider domain: whether the drive
// extension comes with the application, the domain's state, adding and removing it, and the
// folder through which the file manager shows the drive. The domain itself is the system's,
// reached through the Domains port; CloudDrive keeps no state and asks afresh each time.
//
// The awaitable calls run the port off the main thread (on `background`) and resume on the main
// thread; they are called from the main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

// The File Provider manager's domain calls. Each blocks until the system answers and throws
// (any std::exception) on failure. Called from one background thread at a time.
class Domains {
public:
    struct Domain {
        std::string identifier;
        std::string displayName;
        // False when the user has turned the domain off.
        bool userEnabled = true;
    };
    // How a removal treats items with changes not yet uploaded.
    enum class RemovalMode { removeAll = 0, preserveDirtyUserData = 1 };

    virtual ~Domains() = default;
    virtual std::vector<Domain> getDomains() = 0;
    virtual void addDomain(const Domain& domain) = 0;
    // The folder where the system kept what it did not remove; nothing when it kept nothing.
    virtual std::optional<std::string> removeDomain(const Domain& domain, RemovalMode mode) = 0;
    // The address of the folder through which the file manager shows the domain's root.
    virtual std::optional<std::string> userVisibleURL(const Domain& domain) = 0;
};

class CloudDrive {
public:
    enum class State { unavailable, off, needsEnabling, on };

    // Whether the application carries the drive extension. Passed in so that tests choose.
    enum class Bundled { no, yes };

    // `domains` and `background` must outlive this.
    CloudDrive(Domains& domains, Background& background, Bundled bundled)
        : m_domains(domains), m_background(background), m_bundled(bundled) {}

    // Whether an item (file or folder) "Contents/PlugIns/tdDrive.appex" lies in the application
    // bundle; false without one. Any thread.
    static bool isBundled(const std::optional<std::filesystem::path>& mainBundlePath);
    // isBundled of the application bundle this process's executable lies in.
    static Bundled ownBundle();

    bool isBundled() const { return m_bundled == Bundled::yes; }

    // The domain described each time anew: "tddrive", "tdDrive".
    static Domains::Domain domain();

    // unavailable without the extension; off when no domain of the drive is registered or the
    // list cannot be read; else on or needsEnabling by the first matching domain. Never throws.
    Task<State> state();
    // Registers the domain; nothing without the extension. Throws the system's failure.
    Task<void> add();
    // Unregisters the domain, keeping changes not yet uploaded; nothing without the extension.
    // Answers the folder where the system kept them. Never throws.
    Task<std::optional<std::string>> remove();
    // The address of the drive's root folder; nothing when it cannot be had. Never throws.
    Task<std::optional<std::string>> rootURL();

private:
    Domains& m_domains;
    Background& m_background;
    Bundled m_bundled;
};

}  // namespace tidora::app
