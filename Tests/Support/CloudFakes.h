/*
 * Test doubles for the cloud model's ports, plus builders that fill protocol records with fixed
 * values. FakeDomains keeps all of its state in public fields. Tests seed domains or set the
 * failure fields, run the code under test, then read calls or changes(). Every override appends
 * its call label before it throws or touches the list, so a failed call still shows in calls. The
 * builders use fixed timestamps and account details so that results compare exactly between runs.
 */
#pragma once
// The cloud model's ports for tests: a File Provider manager that keeps its domains in a list and
// records each call, and a desktop that records what it was asked to reveal and open.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BMProtocol/Cloud.h"
#include "TidoraAppCore/CloudDesktop.h"
#include "TidoraAppCore/CloudDrive.h"

namespace tidora::testing {

class FakeDomains final : public app::Domains {
public:
    std::vector<Domain> getDomains() override {
        calls.push_back("get");
        // The "get" label is already recorded, so a failed read still appears in calls, though
        // changes() leaves it out.
        if (listFails) throw std::runtime_error("the domain list cannot be read");
        return domains;
    }
    void addDomain(const Domain& domain) override {
        calls.push_back("add " + domain.identifier);
        // A set addFailure is thrown as the error's message; the domain is then not added, but the
        // "add" label stays in calls.
        if (addFailure) throw std::runtime_error(*addFailure);
        domains.push_back(domain);
    }
    std::optional<std::string> removeDomain(const Domain& domain, RemovalMode mode) override {
        // The mode is logged as its integer value, so a mode whose value is 1 on domain "tddrive"
        // logs "remove tddrive 1".
        calls.push_back("remove " + domain.identifier + " " +
                        std::to_string(static_cast<int>(mode)));
        // Erases every domain with a matching identifier, duplicates included; an unknown
        // identifier changes nothing and the call still returns kept.
        std::erase_if(domains,
                      [&](const Domain& each) { return each.identifier == domain.identifier; });
        // Returns whatever the test stored in kept, whether or not a domain matched.
        return kept;
    }
    std::optional<std::string> userVisibleURL(const Domain& domain) override {
        calls.push_back("url " + domain.identifier);
        // Clearing root makes the call throw rather than return an empty optional, so this fake
        // never answers with nullopt.
        if (!root) throw std::runtime_error("no root");
        return root;
    }

    // The drive's domain, registered and enabled or turned off by the user.
    void registerDrive(bool enabled) {
        // Appends without checking for an existing entry, so calling it twice leaves two domains
        // with identifier "tddrive".
        domains.push_back(
            Domain{.identifier = "tddrive", .displayName = "tdDrive", .userEnabled = enabled});
    }
    // The calls other than reading the list.
    std::vector<std::string> changes() const {
        std::vector<std::string> made;
        for (const std::string& call : calls) {
            // Only the exact "get" label is filtered out; failed adds, removes and url reads
            // remain, in call order.
            if (call != "get") made.push_back(call);
        }
        return made;
    }

    std::vector<Domain> domains;
    std::vector<std::string> calls;
    bool listFails = false;
    std::optional<std::string> addFailure;
    std::optional<std::string> kept;
    std::optional<std::string> root = "file:///home/me/Library/CloudStorage/tdDrive";
};

class RecordingCloudDesktop final : public app::CloudDesktop {
public:
    void reveal(const std::vector<std::string>& paths) override { reveals.push_back(paths); }
    void openURL(const std::string& url) override { opened.push_back(url); }

    std::vector<std::vector<std::string>> reveals;
    std::vector<std::string> opened;
};

inline CloudItem cloudItem(const std::string& id, const std::string& name,
                           CloudItem::Kind kind = CloudItem::Kind::file,
                           std::int64_t size = 1'000) {
    CloudItem item;
    item.id = id;
    item.name = name;
    item.kind = kind;
    item.size = size;
    // A fixed mtime, also copied into createdAt, keeps built items equal between runs.
    item.mtime = 1'750'000'000'000;
    item.createdAt = item.mtime;
    return item;
}

inline CloudStatus cloudStatus(bool signedIn, std::optional<std::int64_t> used = std::nullopt,
                               std::optional<std::int64_t> quota = std::nullopt) {
    CloudStatus status;
    status.signedIn = signedIn;
    // Email and device name are set only for a signed-in status; a signed-out one still gets the
    // given usage and quota and the service URL.
    if (signedIn) {
        status.email = "me@example.com";
        status.deviceName = "desk";
    }
    status.usedBytes = used;
    status.quotaBytes = quota;
    status.serviceURL = "http://127.0.0.1:9";
    return status;
}

inline CloudTransfer cloudTransfer(
    std::int64_t done, std::int64_t total,
    CloudTransfer::Direction direction = CloudTransfer::Direction::upload) {
    CloudTransfer transfer;
    transfer.direction = direction;
    transfer.name = "disk.img";
    transfer.doneBytes = done;
    transfer.totalBytes = total;
    // A fixed start time, so transfers built in different tests compare equal.
    transfer.startedAt = Date::fromSecondsSince1970(1'750'000'000);
    return transfer;
}

}  // namespace tidora::testing
