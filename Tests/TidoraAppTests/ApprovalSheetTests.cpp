/*
 * Tests the approval sheet and the password prompt behind it. The main window shows a sheet for
 * the oldest pending request that refreshApprovals reports, and drops the sheet once the list is
 * empty. Text from requests is shown as plain text, so markup in requester names and paths is
 * never rendered. Escape denies without an authentication check. Approve runs the check, asks the
 * agent, and stays disabled until the agent answers. PasswordAuth explains in its dialog what it
 * is approving, and passes only the passwords actually submitted to its checker.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "Input.h"
#include "ScreenFixture.h"
#include "TintChecks.h"
#include "TidoraApp/ApprovalSheet.h"
#include "TidoraApp/PasswordAuth.h"

namespace tidora::testing {
namespace {

// Puts markup in the requester name and in the added item's path, so tests can see it shown
// literally. The 3,000-byte Build item goes to the Trash, while the first item, which comes from
// approvalRequest, is shown as going to quarantine.
ApprovalRequest request(const std::string& id, const std::string& title) {
    ApprovalRequest made = approvalRequest(id, ApprovalStatus::pending);
    made.title = title;
    made.requester = {ClientKind::mcp, "Claude <b>Desktop</b>", "1.0"};
    made.note = "Weekly tidy-up";
    made.items.push_back(
        ApprovalItem{"b", "Build", "/opt/<i>other</i>/b", 3'000, ItemAction::trash});
    return made;
}

// The visible top-level dialog of that name; the password prompt has no parent window in a test.
QDialog* openDialog(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String(name) && top->isVisible())
            return dynamic_cast<QDialog*>(top);
    }
    return nullptr;
}

class Sheet : public ScreenFixture {};

// The sheet follows the list: a refresh without r1 replaces it with r2, and with authentication
// turned off the button drops "with Touch ID". The tooltip escapes the path and wraps it in <qt>,
// so rich text shows the tags literally. reject() and close() from the platform leave the same
// sheet open.
TEST_F(Sheet, ShowsTheOldestRequestUntilItLeavesTheList) {
    app::MainWindow* window = openWindow();
    EXPECT_EQ(window->sheet(), nullptr);
    refreshApprovals({request("r1", "Clean caches"), request("r2", "Clean logs")});
    app::ApprovalSheet* sheet = window->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->requestID(), "r1");
    EXPECT_EQ(find<QLabel>(sheet, "approvalTitle")->text(), "Clean caches");
    EXPECT_EQ(find<QLabel>(sheet, "approvalTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QLabel>(sheet, "approvalHeader")->text(),
              "1.5 MB, requested by Claude <b>Desktop</b> (AI assistant)");
    EXPECT_EQ(find<QLabel>(sheet, "approvalNote")->text(), "\u201CWeekly tidy-up\u201D");
    EXPECT_EQ(find<QLabel>(sheet, "approvalNotice")->text(),
              "Deleted items cannot be restored. Items moved to quarantine or the Trash can be "
              "restored from History.");
    EXPECT_TRUE(find<QLabel>(sheet, "approvalExpires")->text().startsWith("Expires "));
    auto* items = find<QTreeWidget>(sheet, "approvalItems");
    ASSERT_EQ(items->topLevelItemCount(), 2);
    const QWidget* second = items->itemWidget(items->topLevelItem(1), 0);
    EXPECT_EQ(find<QLabel>(second, "itemName")->text(), "Build");
    EXPECT_EQ(find<QLabel>(second, "itemPath")->text(), "/opt/<i>other</i>/b");
    EXPECT_EQ(find<QLabel>(second, "itemPath")->textFormat(), Qt::PlainText);
    EXPECT_EQ(items->topLevelItem(1)->toolTip(0), "<qt>/opt/&lt;i&gt;other&lt;/i&gt;/b</qt>");
    EXPECT_EQ(items->topLevelItem(1)->text(1), "to Trash");
    EXPECT_EQ(items->topLevelItem(1)->text(2), "3 KB");
    EXPECT_EQ(items->topLevelItem(0)->text(1), "quarantine");
    EXPECT_EQ(find<QPushButton>(sheet, "denyButton")->text(), "Deny");
    EXPECT_EQ(find<QPushButton>(sheet, "approveButton")->text(), "Approve with Touch ID\u2026");
    EXPECT_FALSE(find<QWidget>(sheet, "approvalErrorRow")->isVisible());
    snapshot(sheet, "approval-sheet");

    // Dismissals of the platform change nothing.
    sheet->reject();
    sheet->close();
    settle();
    EXPECT_EQ(window->sheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());

    refreshApprovals({request("r2", "Clean logs")}, [] {
        AutomationSettings settings = AutomationSettings::default_;
        settings.requireAuthentication = false;
        return settings;
    }());
    ASSERT_NE(window->sheet(), nullptr);
    EXPECT_EQ(window->sheet()->requestID(), "r2");
    EXPECT_EQ(find<QLabel>(window->sheet(), "approvalTitle")->text(), "Clean logs");
    EXPECT_EQ(find<QPushButton>(window->sheet(), "approveButton")->text(), "Approve");

    refreshApprovals({});
    EXPECT_EQ(window->sheet(), nullptr);
}

// The error row shows the message of the latest failure, the approvals refresh, not that of the
// failed resolve. Approving lowercases the title in the reason it gives. Approve is then disabled
// while the resolve call stays unanswered, but Deny stays enabled.
TEST_F(Sheet, EscapeDeniesAndApproveWaitsForTheAgent) {
    app::MainWindow* window = openWindow();
    refreshApprovals({request("r1", "Clean caches")});
    app::ApprovalSheet* sheet = window->sheet();
    keyClick(sheet, Qt::Key_Escape);
    settle();
    auto resolved = agent.argument<BMMethod::ResolveApproval>("resolveApproval");
    EXPECT_EQ(resolved.id, "r1");
    EXPECT_FALSE(resolved.approve);
    EXPECT_TRUE(auth.reasons.empty()) << "no check for a denial";
    agent.fail("resolveApproval", BMError(BMErrorCode::approvalNotFound, "No approval r1"));
    settle();
    agent.fail("pendingApprovals",
               BMError(BMErrorCode::agentUnavailable, "Cannot reach the Tidora agent"));
    settle();
    EXPECT_TRUE(find<QWidget>(sheet, "approvalErrorRow")->isVisible());
    EXPECT_EQ(find<QLabel>(sheet, "approvalError")->text(), "Cannot reach the Tidora agent");
    snapshot(sheet, "approval-sheet-error");

    mouseClick(find<QPushButton>(sheet, "approveButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(auth.reasons,
              std::vector<std::string>{"approve clean caches requested by Claude <b>Desktop</b>"});
    EXPECT_TRUE(agent.argument<BMMethod::ResolveApproval>("resolveApproval").approve);
    EXPECT_FALSE(find<QPushButton>(sheet, "approveButton")->isEnabled())
        << "disabled while the agent works";
    expectLooksDisabled(find<QPushButton>(sheet, "approveButton"));
    snapshot(sheet, "approval-working");
    EXPECT_TRUE(find<QPushButton>(sheet, "denyButton")->isEnabled());
}

// The checker accepts only "secret" and returns a message for anything else. Cancelling reports
// "Canceled by user." and never calls the checker.
TEST_F(Sheet, ThePasswordDialogSaysWhyAndCancellingApprovesNothing) {
    std::vector<std::string> checked;
    app::PasswordAuth password(background,
                               [&](const std::string& typed) -> std::optional<std::string> {
                                   checked.push_back(typed);
                                   if (typed == "secret") return std::nullopt;
                                   return "Authentication failure";
                               });
    app::ApprovalModel model(agent, password, [] {});
    const ApprovalRequest asked = request("r1", "Clean Caches");

    start(model.approve(asked));
    QDialog* prompt = openDialog("passwordPrompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(find<QLabel>(prompt, "passwordReason")->text(),
              "Tidora is trying to approve clean caches requested by Claude <b>Desktop</b>.");
    snapshot(prompt, "password-prompt");
    prompt->reject();
    settle();
    EXPECT_EQ(*model.errorMessage(), "Not approved: Canceled by user.");
    EXPECT_TRUE(checked.empty());

    // "wrong" is rejected and "secret" accepted. Only the accepted one leaves a resolve call
    // pending with the agent, and the error shown is still the failure from the wrong attempt.
    for (const std::string typed : {"wrong", "secret"}) {
        start(model.approve(asked));
        QDialog* again = openDialog("passwordPrompt");
        ASSERT_NE(again, nullptr);
        find<QLineEdit>(again, "passwordField")->setText(QString::fromStdString(typed));
        again->accept();
        settle();
    }
    EXPECT_EQ(checked, (std::vector<std::string>{"wrong", "secret"}));
    EXPECT_EQ(*model.errorMessage(), "Not approved: Authentication failure");
    EXPECT_EQ(agent.pendingCount("resolveApproval"), 1u);
}

}  // namespace
}  // namespace tidora::testing
