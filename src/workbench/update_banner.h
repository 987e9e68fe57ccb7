#pragma once

#include "api/app_version_info.h"

#include <QFrame>
#include <optional>

namespace vantrel::workbench {

// The row under the top bar while a newer release is known: "🆕", what was found, the button
// that downloads and applies it, and "暂不提醒" (dismissed is called).
class UpdateBanner : public QFrame {
    Q_OBJECT
public:
    UpdateBanner(std::optional<api::AppVersionInfo> info, QWidget* parent = nullptr);

    // "发现新版本 v1.1.0（Windows），建议更新以获得最新能力", or "发现新版本" without a release.
    static QString textFor(const std::optional<api::AppVersionInfo>& info);

signals:
    void dismissed();
};

} // namespace vantrel::workbench
