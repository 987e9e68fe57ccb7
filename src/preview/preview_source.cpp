/*
 * Builds PreviewSource values only through two factories: fromServer keeps an address only when
 * platform::isWebAddress accepts it, and the private constructor allows no other way to set either
 * field.
 */
#include "preview/preview_source.h"

#include "platform/launcher.h"

namespace vantrel::preview {

PreviewSource::PreviewSource(QString localPath, QString url)
    : m_localPath(std::move(localPath)), m_url(std::move(url)) {}

PreviewSource PreviewSource::chosenByUser(QString localPath) {
    return PreviewSource(std::move(localPath), QString());
}

std::optional<PreviewSource> PreviewSource::fromServer(QString address) {
    if (!platform::isWebAddress(address))
        return std::nullopt;
    return PreviewSource(QString(), std::move(address));
}

} // namespace vantrel::preview
