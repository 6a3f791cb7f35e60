#pragma once
// Stand-in for the platform's login-item service, which registers the background agent to start at
// each login: here a systemd user unit in ~/.config/systemd/user/, written and removed by this
// layer and driven with `systemctl --user` (an argument vector, never a shell). Used by
// `tidora agent status|enable|disable`; tests of those commands use a recording fake instead. The
// unit itself (SystemdUserUnit) serves any service of the system: the drive's host is another.
//
// What it cannot do as the platform does: systemd never asks the user to approve a unit, so the
// systemd item never reports requiresApproval, and there is no settings pane that approves one.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tidora {

class LoginItem {
public:
    enum class Status {
        notRegistered,
        enabled,
        // The user must allow the item before it runs.
        requiresApproval,
        // The service the item would start cannot be found.
        notFound,
        // A state this layer cannot tell.
        unknown,
    };

    // A registration or unregistration that failed: a sentence for the user, and where the
    // failure comes from ("errno" with the errno value, or "systemctl" with its exit status).
    class Error : public std::runtime_error {
    public:
        Error(const std::string& description, std::string domain, int code)
            : std::runtime_error(description), m_domain(std::move(domain)), m_code(code) {}
        const std::string& domain() const { return m_domain; }
        int code() const { return m_code; }

    private:
        std::string m_domain;
        int m_code;
    };

    virtual ~LoginItem() = default;

    // The registration as the system holds it now; never fails.
    virtual Status status() = 0;
    // Registers the item and starts it. Throws Error; part of the work may be done when it does,
    // so callers read status() afterwards.
    virtual void register_() = 0;
    // Stops the item and removes its registration; nothing to do when it is not registered.
    // Throws Error.
    virtual void unregister() = 0;
    // Shows the user where login items are approved.
    virtual void openSystemSettingsLoginItems() = 0;
};

// Any systemd user unit of this system (the agent's login item, the drive's host): its file in
// ~/.config/systemd/user/, written whole or not at all, and `systemctl --user` run through an
// argument vector. Failures throw LoginItem::Error.
class SystemdUserUnit {
public:
    struct Restart {
        int pauseSeconds = 2;
        int burst = 5;
        int intervalSeconds = 300;
    };
    struct Service {
        std::string description;
        // The program and its arguments.
        std::vector<std::string> command;
        // The service tells systemd when it is ready (sd_notify "READY=1"), so that a start returns
        // only then; it must say so within `startTimeoutSeconds`.
        bool notifiesReady = false;
        int startTimeoutSeconds = 0;
        // Started again by systemd when it ends other than cleanly (Restart=on-failure), after
        // `pauseSeconds`, unless it has been started `burst` times within `intervalSeconds`: then
        // it stays down, and systemd's log says so.
        std::optional<Restart> restartOnFailure{};
    };
    enum class State { noFile, enabled, disabled, unknown };

    SystemdUserUnit(std::string unitName, std::filesystem::path home,
                    std::filesystem::path systemctl = "/usr/bin/systemctl");

    const std::string& name() const { return m_name; }
    std::filesystem::path unitPath() const;

    // noFile without a unit file (systemd is not asked), else what `is-enabled` says: enabled,
    // disabled, or unknown (systemctl cannot be run, or answers anything else).
    State state() const;
    // Writes the unit file (replacing it whole), reloads systemd and enables and starts the unit.
    void install(const Service& service) const;
    // The two steps of install. A failing `write` leaves the file written when the reload failed
    // (systemd could not be asked); `enableAndStart` fails when the unit does not start (a unit of
    // type notify: when it does not say it is ready).
    void write(const Service& service) const;
    void enableAndStart() const;
    // Disables and stops the unit, then removes its file. When systemd cannot disable it, the file
    // stays unless systemd reports the unit disabled anyway.
    void remove() const;
    // Removes the unit file and the link an earlier `enable` made for it, without asking systemd:
    // for where systemd cannot be asked, so that no dangling link is left. Errors are ignored.
    void discard() const;
    void start() const;
    void stop() const;

    // The unit file. Throws LoginItem::Error for a word or a description a unit file cannot carry
    // (control characters, bytes that are not UTF-8); `what` names the word in the message. The
    // description's "%" is doubled and its backslashes are left out.
    static std::string unitText(const Service& service, std::string_view what = "program");

private:
    void systemctl(const std::vector<std::string>& arguments) const;

    std::string m_name;
    std::filesystem::path m_home;
    std::filesystem::path m_systemctl;
};

// The login item of the agent inside one application bundle, as a systemd user unit.
class SystemdLoginItem final : public LoginItem {
public:
    // `plistName` is the platform's name of the agent's job ("com.tidora.agent.plist"); the unit
    // takes its stem ("com.tidora.agent.service"). The unit starts the bundle's
    // Contents/MacOS/TidoraAgent. `home` is the user's home folder.
    SystemdLoginItem(std::filesystem::path bundle, std::string_view plistName,
                     std::filesystem::path home,
                     std::filesystem::path systemctl = "/usr/bin/systemctl");

    // notFound when the bundle has no agent program, notRegistered when there is no unit file or
    // systemd reports it disabled, enabled when systemd reports it enabled, unknown otherwise
    // (systemctl cannot be run, or answers anything else).
    Status status() override;
    // Writes the unit file (replacing it whole, never leaving half a file), reloads systemd and
    // enables and starts the unit.
    void register_() override;
    // Disables and stops the unit, then removes its file. When systemd cannot disable it, the file
    // stays unless systemd reports the unit disabled anyway, so that a registration is never
    // reported gone while it still holds.
    void unregister() override;
    // Nothing to open: systemd never holds a unit for the user's approval.
    void openSystemSettingsLoginItems() override {}

    const std::string& unitName() const { return m_unitName; }
    std::filesystem::path unitPath() const;
    std::filesystem::path agentProgram() const;

    // "com.tidora.agent.plist" -> "com.tidora.agent.service".
    static std::string unitName(std::string_view plistName);
    // The unit file that starts `program` at login. Throws Error for a path a unit file cannot
    // carry (control characters, bytes that are not UTF-8).
    static std::string unitText(const std::filesystem::path& program);

private:
    std::filesystem::path m_bundle;
    std::string m_unitName;
    SystemdUserUnit m_unit;
};

// The main bundle of the program at `executable`, as the platform names it: the folder holding
// Contents/MacOS/<program> when the program lies there, else the program's own folder.
std::filesystem::path mainBundlePath(const std::filesystem::path& executable);

}  // namespace tidora
