/*
 * Qt forms of the cloud dialogs; each one runs modally with exec and returns only once it closes.
 * confirm asks a question in a message box, pickItemsToMove chooses files and folders in a
 * non-native file dialog, and pickDestination chooses a single folder.
 */
#include "TidoraApp/Cloud/CloudDialogs.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "TidoraApp/QtText.h"

namespace tidora::app {

bool QtCloudDialogs::confirm(QWidget* parent, const CloudConfirmation& question) {
    // The title serves as both the window title and the main text, and the message goes underneath
    // as informative text.
    QMessageBox box(QMessageBox::Question, qt(question.title), qt(question.title),
                    QMessageBox::NoButton, parent);
    // Plain text makes the title show literally, without being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(qt(question.message));
    QPushButton* accept =
        box.addButton(qt(question.accept), question.role == CloudConfirmation::Role::destructive
                                               ? QMessageBox::DestructiveRole
                                               : QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Cancel is the default button, so pressing Enter never confirms.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // Any way of closing other than the accept button, such as Escape or Cancel, returns false.
    return box.clickedButton() == accept;
}

std::vector<std::string> QtCloudDialogs::pickItemsToMove(QWidget* parent) {
    QFileDialog dialog(parent);
    // The platform's own dialogs choose either files or folders; this one takes both at once.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog.setWindowTitle(
        QStringLiteral("Choose files or folders to move to tdDrive. They leave this Mac once they "
                       "are safely uploaded."));
    // These views exist only in the non-native dialog; extended selection lets several entries be
    // picked at once.
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view)) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    // The accept button refuses a selection that holds a folder; accept whatever is selected.
    std::vector<std::string> chosen;
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        // Disconnecting removes the dialog's own accept handling. The replacement collects the
        // selection and closes as accepted; the cast reaches done through QDialog, where it is
        // public.
        QObject::disconnect(box, &QDialogButtonBox::accepted, &dialog, nullptr);
        QObject::connect(box, &QDialogButtonBox::accepted, &dialog, [&dialog, &chosen] {
            for (const QString& file : dialog.selectedFiles()) chosen.push_back(file.toStdString());
            static_cast<QDialog&>(dialog).done(QDialog::Accepted);
        });
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    // If no button box was found, chosen is still empty, so the selection is read after the dialog
    // closes.
    if (chosen.empty()) {
        for (const QString& file : dialog.selectedFiles()) chosen.push_back(file.toStdString());
    }
    return chosen;
}

std::optional<std::string> QtCloudDialogs::pickDestination(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Download Here"));
    // Cancelling, or accepting with nothing selected, gives nullopt; otherwise the first selected
    // path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace tidora::app
