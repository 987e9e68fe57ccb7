#pragma once

#include <QColor>
#include <QIcon>
#include <QStringList>

class QApplication;

namespace vantrel::ui::theme {

inline QColor brand() { return QColor(0x2F, 0x6D, 0xF6); }
inline QColor secondary() { return QColor(0x7C, 0x5C, 0xFF); }
inline QColor background() { return QColor(0xF5, 0xF7, 0xFA); }
inline QColor titleText() { return QColor(0x1F, 0x2D, 0x3D); }
inline QColor divider() { return QColor(0xE6, 0xEB, 0xF1); }
inline QColor error() { return QColor(0xD9, 0x53, 0x4F); }

// "NotoSansSC" first, then fonts that carry Chinese glyphs on each platform.
QStringList fontFamilies();
// The light theme of the whole application: palette, font and the shared style sheet.
void apply(QApplication& app);

// Small line icons drawn in `color`: "building", "person", "lock", "eye", "eyeOff", "gear",
// "server", "error".
QIcon icon(const QString& name, const QColor& color = QColor(0x8A, 0x94, 0xA6), int size = 18);

} // namespace vantrel::ui::theme
