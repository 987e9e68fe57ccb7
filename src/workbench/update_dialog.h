#pragma once

#include "api/app_version_info.h"
#include "ui/dialog_frame.h"

namespace vantrel::workbench {

// "发现新版本 v…" from the menu's update check: the release notes (plain text), "稍后" and
// "立即下载". Only "立即下载" accepts; any other way of closing counts as later.
class UpdateDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    UpdateDialog(const api::AppVersionInfo& info, QWidget* parent = nullptr);

    static QString bodyFor(const api::AppVersionInfo& info);
};

} // namespace vantrel::workbench
