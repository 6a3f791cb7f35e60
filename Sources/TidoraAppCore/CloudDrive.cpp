/*
 * Carries the drive's domain calls. It holds a static check for the extension inside the
 * application bundle and a fixed domain description built from the protocol constants. It also
 * holds awaitable operations that run the blocking Domains port through offMain on the background
 * executor. state, add and remove first check the Bundled flag given at construction; rootURL does
 * not. The calls that must not throw catch std::exception inside the background lambda and turn it
 * into an empty answer.
 */
#include "TidoraAppCore/CloudDrive.h"

#include <system_error>

#include "BMPlatform/Bundle.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMProtocol/CloudConstants.h"

namespace tidora::app {

bool CloudDrive::isBundled(const std::optional<std::filesystem::path>& mainBundlePath) {
    if (!mainBundlePath) return false;
    std::error_code error;
    // The error_code overload reports a filesystem failure as false instead of throwing.
    return std::filesystem::exists(Bundle::plugInsFolder(*mainBundlePath) / "tdDrive.appex", error);
}

CloudDrive::Bundled CloudDrive::ownBundle() {
    const auto executable = ProcessInfo::ownExecutablePath();
    // No executable path or no enclosing bundle gives nullopt, which isBundled reads as not
    // bundled.
    const auto bundle = executable ? Bundle::applicationBundle(*executable) : std::nullopt;
    return isBundled(bundle) ? Bundled::yes : Bundled::no;
}

Domains::Domain CloudDrive::domain() {
    return Domains::Domain{.identifier = std::string(CloudConstants::domainIdentifier),
                           .displayName = std::string(CloudConstants::domainDisplayName)};
}

Task<CloudDrive::State> CloudDrive::state() {
    if (!isBundled()) co_return State::unavailable;
    // A failed listing becomes an empty list, which the loop below reports as off.
    auto list = [&domains = m_domains]() -> std::vector<Domains::Domain> {
        try {
            return domains.getDomains();
        } catch (const std::exception&) {
            return {};
        }
    };
    const std::vector<Domains::Domain> found = co_await offMain(m_background, list);
    // The first domain with the drive's identifier decides; later duplicates are not looked at.
    for (const Domains::Domain& each : found) {
        if (each.identifier == CloudConstants::domainIdentifier) {
            co_return each.userEnabled ? State::on : State::needsEnabling;
        }
    }
    co_return State::off;
}

Task<void> CloudDrive::add() {
    if (!isBundled()) co_return;
    // Unlike the other calls, no catch here, so the port's failure is left to the awaiting caller.
    auto work = [&domains = m_domains] { domains.addDomain(domain()); };
    co_await offMain(m_background, work);
}

Task<std::optional<std::string>> CloudDrive::remove() {
    if (!isBundled()) co_return std::nullopt;
    auto work = [&domains = m_domains]() -> std::optional<std::string> {
        try {
            return domains.removeDomain(domain(), Domains::RemovalMode::preserveDirtyUserData);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const std::optional<std::string> kept = co_await offMain(m_background, work);
    co_return kept;
}

// Asked even without the extension; a failure becomes nullopt.
Task<std::optional<std::string>> CloudDrive::rootURL() {
    auto work = [&domains = m_domains]() -> std::optional<std::string> {
        try {
            return domains.userVisibleURL(domain());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const std::optional<std::string> url = co_await offMain(m_background, work);
    co_return url;
}

}  // namespace tidora::app
