/*
 * Checks Safety::line, which prints one verdict as ALLOW or DENY, a path and a bracketed
 * explanation. A denial shows the reason code and rule text, and an allowed path shows its zone
 * and maximum autonomy.
 */
#include "TidoraClient/Safety.h"

#include <gtest/gtest.h>

namespace tidora::client {
namespace {

TEST(Safety, VerdictLines) {
    const auto verdict = [](std::optional<std::string> canonical, PathVerdict::Decision decision) {
        PathVerdict v;
        v.input = "~/in";
        v.canonicalPath = std::move(canonical);
        v.decision = decision;
        return v;
    };
    PathVerdict invalid = verdict({}, PathVerdict::Decision::denied);
    invalid.input = "/a/../b";
    invalid.reason = DenialReason::invalidPath;
    invalid.rule = "Paths with '..' are not accepted";
    PathVerdict noRule = verdict("/h/x", PathVerdict::Decision::denied);
    noRule.reason = DenialReason::outsideAllowedRoots;
    PathVerdict allowed = verdict("/h/Library/Caches/x", PathVerdict::Decision::allowed);
    allowed.zone = PathZone::userLibrary;
    allowed.maxAutonomy = Autonomy::auto_;
    PathVerdict admin = verdict("/Library/Caches/x", PathVerdict::Decision::allowed);
    admin.zone = PathZone::systemLibrary;
    admin.maxAutonomy = Autonomy::confirm;
    admin.requiresPrivilege = true;
    PathVerdict missing = verdict("/y", PathVerdict::Decision::allowed);

    // Without a canonical path the raw input is shown. An empty rule leaves a trailing space after
    // the code. The privilege flag adds needs admin, and a missing zone or autonomy prints as a
    // dash.
    EXPECT_EQ(Safety::line(invalid),
              "DENY   /a/../b  [invalid_path] Paths with '..' are not accepted");
    EXPECT_EQ(Safety::line(noRule), "DENY   /h/x  [outside_allowed_roots] ");
    EXPECT_EQ(Safety::line(allowed), "ALLOW  /h/Library/Caches/x  [user_library, auto]");
    EXPECT_EQ(Safety::line(admin),
              "ALLOW  /Library/Caches/x  [system_library, confirm \u00b7 needs admin]");
    EXPECT_EQ(Safety::line(missing), "ALLOW  /y  [-, -]");
}

}  // namespace
}  // namespace tidora::client
