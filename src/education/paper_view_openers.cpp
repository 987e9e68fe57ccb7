/*
 * Fills each of the three openers with a lambda that moves the session and callbacks into
 * showWrongBook, showBankCompose or showDiagnosisModal, so that every header button of the paper
 * view is enabled and opens this library's dialog.
 */
#include "education/diagnosis_dialog.h"
#include "education/paper_view.h"
#include "education/wrong_book_dialog.h"

namespace vantrel::education {

// The header's buttons open the wrong-answer book, bank compose and the diagnosis.
PaperViewOpeners PaperViewOpeners::standard() {
    PaperViewOpeners openers;
    openers.wrongBook = [](QWidget* anyWidget, std::shared_ptr<core::Session> session, AskCallback onAsk) {
        showWrongBook(anyWidget, std::move(session), std::move(onAsk));
    };
    // The paper id and onAdded pass through as given, so the caller learns which paper the bank
    // added to.
    openers.bankCompose = [](QWidget* anyWidget, std::shared_ptr<core::Session> session, qint64 paperId,
                             std::function<void(qint64)> onAdded) {
        showBankCompose(anyWidget, std::move(session), paperId, std::move(onAdded));
    };
    openers.diagnosis = [](QWidget* anyWidget, std::shared_ptr<core::Session> session, AskCallback onAsk) {
        showDiagnosisModal(anyWidget, std::move(session), std::move(onAsk));
    };
    return openers;
}

} // namespace vantrel::education
