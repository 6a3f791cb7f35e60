/*
 * Tests PathVerdict's coding through BMCoding: which fields are written, strict decoding of
 * required fields and raw enumeration values, and the raw values and order of the enumerations it
 * uses.
 */
#include "SafetyGuard/PathVerdict.h"

#include <gtest/gtest.h>

#include "BMCoding/BMCoding.h"

namespace tidora {
namespace {

TEST(PathVerdict, AbsentFieldsAreLeftOut) {
    // The positional fields here are input, canonicalPath, decision, reason, rule, zone,
    // maxAutonomy, requiresPrivilege and isSymlink.
    const PathVerdict allowed{"~/x",
                              "/home/me/x",
                              PathVerdict::Decision::allowed,
                              std::nullopt,
                              std::nullopt,
                              PathZone::userDotfiles,
                              Autonomy::confirm,
                              false,
                              false};
    // The encoder writes keys in alphabetical order and leaves out absent optionals, so this
    // allowed verdict has no reason or rule.
    EXPECT_EQ(
        BMCoding::encoder(false).encode(allowed),
        R"({"canonicalPath":"/home/me/x","decision":"allowed","input":"~/x","isSymlink":false,)"
        R"("maxAutonomy":"confirm","requiresPrivilege":false,"zone":"user_dotfiles"})");

    const PathVerdict denied{"/",
                             std::nullopt,
                             PathVerdict::Decision::denied,
                             DenialReason::protectedPath,
                             "Filesystem root",
                             std::nullopt,
                             std::nullopt,
                             false,
                             false};
    const std::string text = BMCoding::encoder(false).encode(denied);
    EXPECT_EQ(text,
              R"({"decision":"denied","input":"/","isSymlink":false,"reason":"protected_path",)"
              R"("requiresPrivilege":false,"rule":"Filesystem root"})");
    // Decoding the denied text gives back an equal verdict, so the fields left out decode as
    // absent.
    EXPECT_EQ(BMCoding::decoder().decode<PathVerdict>(text), denied);
}

TEST(PathVerdict, DecodingIsStrictAboutRequiredAndRawValues) {
    const std::string base = R"({"decision":"allowed","input":"/x","requiresPrivilege":true)";
    // isSymlink is required, so the base text alone, without it, is rejected.
    EXPECT_THROW(BMCoding::decoder().decode<PathVerdict>(base + "}"), CodingError);  // no isSymlink
    // A null zone decodes as absent, and the unknown key "x" is ignored.
    const auto v =
        BMCoding::decoder().decode<PathVerdict>(base + R"(,"isSymlink":true,"zone":null,"x":1})");
    EXPECT_FALSE(v.zone.has_value());
    EXPECT_TRUE(v.isSymlink);
    EXPECT_TRUE(v.isAllowed());
    // Decision values must match exactly: a different case, an unknown word or an empty string
    // each fail as corrupt data at the "decision" key.
    for (const char* decision : {"Allowed", "maybe", ""}) {
        std::string text = R"({"decision":")" + std::string(decision) +
                           R"(","input":"/x","requiresPrivilege":true,"isSymlink":false})";
        try {
            BMCoding::decoder().decode<PathVerdict>(text);
            ADD_FAILURE() << decision;
        } catch (const CodingError& e) {
            EXPECT_EQ(e.kind(), CodingError::Kind::corruptData);
            EXPECT_EQ(e.codingPath(), "decision");
        }
    }
}

TEST(PathVerdict, EnumerationsHaveTheirRawValuesAndOrder) {
    // confirm orders below auto, and neither is below itself.
    EXPECT_TRUE(Autonomy(Autonomy::confirm) < Autonomy::auto_);
    EXPECT_FALSE(Autonomy(Autonomy::auto_) < Autonomy::confirm);
    EXPECT_FALSE(Autonomy(Autonomy::confirm) < Autonomy::confirm);
    EXPECT_EQ(Autonomy(Autonomy::auto_).raw(), "auto");
    EXPECT_EQ(PathZone::allCases().size(), 6u);
    EXPECT_EQ(PathZone(PathZone::systemLibrary).raw(), "system_library");
    EXPECT_EQ(DenialReason::fromRaw("contains_protected_path"),
              DenialReason::containsProtectedPath);
    // fromRaw is case-sensitive and gives nothing for an unknown raw value.
    EXPECT_FALSE(DenialReason::fromRaw("Protected_path"));
}

}  // namespace
}  // namespace tidora
