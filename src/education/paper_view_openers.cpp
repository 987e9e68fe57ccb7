#include "education/paper_view.h"

namespace vantrel::education {

// The wrong-answer book, bank compose and the diagnosis open from here once they exist; until
// then their buttons in the paper view's header are disabled.
PaperViewOpeners PaperViewOpeners::standard() {
    return {};
}

} // namespace vantrel::education
