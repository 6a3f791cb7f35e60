/*
 * Tests UsageNode, a recursive record of a file or folder with a size, a file count, two flags and
 * optional children. It checks the golden JSON, decode failures inside nested children, the
 * difference between absent and empty children, and the depth limit on decoding. The file and
 * folder helpers build consistent nodes under /home/me so fixtures stay short, and nestedJSON
 * writes raw text far deeper than a hand-built tree.
 */
#include "BMProtocol/UsageNode.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// A plain file: file count 1, not a directory, not protected, and children absent, so the encoded
// form has no children member at all.
UsageNode file(std::string name, std::int64_t size) {
    return UsageNode{name, "/home/me/" + name, size, 1, false, false, std::nullopt};
}

// The size is the sum of the children's sizes, and the file count is the number of direct
// children, not of all descendants. For example, Projects below holds 4096 + 0 + 10 = 4106 bytes
// and 3 entries.
UsageNode folder(std::string name, std::vector<UsageNode> children) {
    std::int64_t size = 0;
    for (const UsageNode& child : children) size += child.sizeBytes;
    return UsageNode{
        name,  "/home/me/" + name, size, static_cast<std::int64_t>(children.size()), true,
        false, std::move(children)};
}

// A chain of folders `levels` deep, each holding the next, ending in an empty folder.
std::string nestedJSON(std::size_t levels) {
    const std::string open =
        R"({"fileCount":0,"isDirectory":true,"isProtected":false,"name":"d","path":"/d",)"
        R"("sizeBytes":0,"children":[)";
    // Each pass opens one node whose children array will hold the next, and the innermost node
    // closes with an empty array.
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text +=
        R"({"fileCount":0,"isDirectory":true,"isProtected":false,"name":"d","path":"/d","sizeBytes":0,)"
        R"("children":[]})";
    // One "]}" per opening balances the text, so nestedJSON(n) holds n + 1 nodes.
    for (std::size_t i = 0; i < levels; ++i) text += "]}";
    return text;
}

TEST(UsageNode, HasItsGoldenForm) {
    const UsageNode tree =
        folder("Projects", {file("big.iso", 4096), folder("empty", {}),
                            UsageNode{"Keys", "/home/me/Keys", 10, 2, true, true, std::nullopt}});
    // children sorts first among the keys. The file and the protected Keys folder have no children
    // member, while the empty folder writes children as [].
    const std::string golden =
        R"({"children":[)"
        R"({"fileCount":1,"isDirectory":false,"isProtected":false,"name":"big.iso","path":"/home/me/big.iso",)"
        R"("sizeBytes":4096},)"
        R"({"children":[],"fileCount":0,"isDirectory":true,"isProtected":false,"name":"empty",)"
        R"("path":"/home/me/empty","sizeBytes":0},)"
        R"({"fileCount":2,"isDirectory":true,"isProtected":true,"name":"Keys","path":"/home/me/Keys","sizeBytes":10}],)"
        R"("fileCount":3,"isDirectory":true,"isProtected":false,"name":"Projects","path":"/home/me/Projects",)"
        R"("sizeBytes":4106})";
    expectGolden(tree, golden);

    // Paths through children use array positions, so children.0.sizeBytes is reported as
    // children[0].sizeBytes. An object where the array belongs is a type mismatch, and a whole
    // child replaced by null is a null value at children[1].
    expectDecodeFailures<UsageNode>(golden,
                                    {
                                        {"name", std::nullopt, missingKey},
                                        {"isProtected", std::nullopt, missingKey},
                                        {"fileCount", "null", nullValue},
                                        {"children", "{}", wrongType},
                                        {"children.0.sizeBytes", R"("4096")", wrongType},
                                        {"children.2.isDirectory", std::nullopt, missingKey},
                                        {"children.1", "null", nullValue},
                                    });
}

TEST(UsageNode, AbsentAndEmptyChildrenAndTheirOrderMatter) {
    UsageNode emptyFolder = folder("a", {});
    UsageNode noChildren = emptyFolder;
    // Resetting the optional makes children absent, which must compare unequal to an empty list.
    noChildren.children.reset();
    EXPECT_NE(emptyFolder, noChildren);
    EXPECT_EQ(decoded<UsageNode>(encoded(emptyFolder)), emptyFolder);
    EXPECT_EQ(decoded<UsageNode>(encoded(noChildren)), noChildren);
    // A null children member decodes to absent, not to an empty list.
    EXPECT_EQ(decoded<UsageNode>(withMember(encoded(emptyFolder), "children", "null")), noChildren);

    const UsageNode ab = folder("f", {file("a", 1), file("b", 1)});
    const UsageNode ba = folder("f", {file("b", 1), file("a", 1)});
    // Children compare in order, so the same two files swapped make unequal trees.
    EXPECT_NE(ab, ba);
}

TEST(UsageNode, DeepTreesRoundTripUpToTheLimit) {
    UsageNode tree = file("leaf", 1);
    // 100 levels, each folder holding the previous tree beside a file, stays far below the limit.
    // Re-encoding the decoded tree must reproduce the same text.
    for (int level = 0; level < 100; ++level)
        tree = folder("d" + std::to_string(level), {tree, file("f", 2)});
    const UsageNode back = decoded<UsageNode>(encoded(tree));
    EXPECT_EQ(back, tree);
    EXPECT_EQ(encoded(back), encoded(tree));

    // The deepest chain the limit admits: its innermost node sits at coding depth 4,000.
    EXPECT_NO_THROW(decoded<UsageNode>(nestedJSON(UsageNode::maxCodingDepth / 2)));
}

TEST(UsageNode, TooDeepATreeIsCorruptDataNotACrash) {
    // maxCodingDepth / 2 + 1 is one level past the deepest accepted chain, and 2500 goes further
    // still. Both must fail as corrupt data instead of decoding.
    for (const std::size_t levels : {UsageNode::maxCodingDepth / 2 + 1, std::size_t{2500}}) {
        SCOPED_TRACE(levels);
        try {
            decoded<UsageNode>(nestedJSON(levels));
            ADD_FAILURE() << "decoded";
        } catch (const CodingError& e) {
            EXPECT_EQ(toString(e.kind()), toString(CodingError::Kind::corruptData));
            // Only a prefix is checked, since the path reported at this depth is very long.
            EXPECT_TRUE(e.codingPath().starts_with("children[0].children[0]"));
        }
    }
}

}  // namespace
}  // namespace tidora
