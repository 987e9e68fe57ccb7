#pragma once

// The light theme: every colour, size and font that the screens use, named by role, and the
// application-wide palette and font. Style sheets write colours with css() and sizes with px():
//
//     box->setStyleSheet(QStringLiteral("background: %1; border-radius: %2;")
//                            .arg(css(color::surfaceMuted), px(radius::control)));
//
// Labels take their look by role from ui/text.h.

#include <QColor>
#include <QString>
#include <QStringList>

class QApplication;

namespace vantrel::ui::theme {

// A colour from its 0xRRGGBB value and an alpha of 0 (transparent) to 255 (opaque).
constexpr QColor rgb(quint32 value, int alpha = 255) {
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF), alpha);
}

namespace color {

// Brand
inline constexpr QColor brand = rgb(0x2F6DF6);         // buttons, links, focus, progress, the user's bubbles
inline constexpr QColor brandHover = rgb(0x2A62DD);    // a brand-coloured button under the pointer
inline constexpr QColor brandDisabled = rgb(0x8FB0F9); // a brand-coloured button while disabled
inline constexpr QColor brandTint = rgb(0xEAF1FF); // light blue: highlighted rows, info pills, count pills
inline constexpr QColor brandTintSubtle = rgb(0xF5F8FF); // very light blue: entry rows, report cards
inline constexpr QColor brandBorder = rgb(0xBCD0F5);     // thin blue frames on light blue
inline constexpr QColor secondary = rgb(0x7C5CFF);     // violet: the logo's gradient end, colleagues' avatars
inline constexpr QColor secondaryTint = rgb(0xF1ECFF); // light violet

// Surfaces
inline constexpr QColor windowBackground = rgb(0xF5F7FA); // the window, the splash screen, the timeline
inline constexpr QColor surface = rgb(0xFFFFFF);          // cards, dialogs, bars, other people's bubbles
inline constexpr QColor surfaceTranslucent = rgb(0xFFFFFF, 179); // a light button floating on a background
inline constexpr QColor surfaceMuted = rgb(0xF7F9FC);            // input fields, quiet boxes inside cards
inline constexpr QColor surfaceSunken = rgb(0xF0F3F7);           // chips, tab strips, the composer's input
inline constexpr QColor surfacePanel = rgb(0xF5F6FA);            // board columns and the search field on them
inline constexpr QColor scrim = rgb(0x000000, 222);              // behind a full-window image (87 %)
inline constexpr QColor badgeScrim = rgb(0x000000, 138);         // a small dark badge on a picture (54 %)
inline constexpr QColor shadow = rgb(0x1F2D3D, 30);              // the soft shadow of raised cards
inline constexpr QColor scrollHandle = rgb(0x1F2D3D, 50);        // slim scroll bars over a background
inline constexpr QColor scrollHandleHover = rgb(0x1F2D3D, 90);

// Text
inline constexpr QColor textTitle = rgb(0x1F2D3D);       // titles, headings, labels, the main text
inline constexpr QColor textBody = rgb(0x3A4A5A);        // values and body text set apart from titles
inline constexpr QColor textSecondary = rgb(0x5B6B7B);   // descriptions, notes, neutral states
inline constexpr QColor textTertiary = rgb(0x7A8AA0);    // meta lines, counts, empty-list texts
inline constexpr QColor textHint = rgb(0x8A94A6);        // subtitles, previews, progress lines, icons at rest
inline constexpr QColor textCaption = rgb(0x9AA7B8);     // small captions: times, chip labels
inline constexpr QColor textPlaceholder = rgb(0xA0A8B5); // hints inside fields, the faintest notes
inline constexpr QColor textOnBrand = rgb(0xFFFFFF);     // text and marks on brand-coloured fills
inline constexpr QColor textAccent = rgb(0x183E8F);      // dark blue: highlighted row titles, table headers
inline constexpr QColor textLink = brand;

// Lines
inline constexpr QColor divider = rgb(0xE6EBF1); // hairlines, bar edges, input borders
inline constexpr QColor border = rgb(0xEEF1F5);  // borders of cards and list tiles

// Feedback and states
inline constexpr QColor error = rgb(0xD9534F);           // inline error texts
inline constexpr QColor errorBackground = rgb(0xFDEDED); // the box behind an inline error
inline constexpr QColor danger = rgb(0xC02626);          // rejected, failed, high priority, "拒绝"
inline constexpr QColor dangerBackground = rgb(0xFDEAEA);
inline constexpr QColor success = rgb(0x1C7C4D); // approved, done, "通过"
inline constexpr QColor successBackground = rgb(0xE2F5EA);
inline constexpr QColor warning = rgb(0x9A6700); // pending, waiting for approval
inline constexpr QColor warningBackground = rgb(0xFFF3C4);
inline constexpr QColor neutral = textSecondary; // returned, cancelled, anything unknown
inline constexpr QColor neutralBackground = rgb(0xEEF1F5);
inline constexpr QColor info = brand; // running, comments
inline constexpr QColor infoBackground = brandTint;
inline constexpr QColor mention = rgb(0xB8860B); // mentions
inline constexpr QColor ai = rgb(0x7A5CFF);      // AI marks and chips
inline constexpr QColor aiBackground = rgb(0xEFEAFF);
inline constexpr QColor attentionBackground = rgb(0xFFF7E6); // pale amber: an approval waiting in the chat
inline constexpr QColor attentionBorder = rgb(0xF3D9A4);
inline constexpr QColor unreadBadge = rgb(0xFF4D4F); // red dots and unread counts

// Message content
inline constexpr QColor codeText = rgb(0xB3261E);       // inline code: dark red
inline constexpr QColor codeBackground = rgb(0xF3F6FA); // inline code and code blocks: pale blue-grey
inline constexpr QColor codeBorder = rgb(0xE1E7EF);
inline constexpr QColor quoteBar = divider;
inline constexpr QColor selectionOnBrand = rgb(0xBFD4FF);   // selected text in the user's blue bubble
inline constexpr QColor attachmentTile = rgb(0x1F2D3D, 20); // translucent grey box of a file in a bubble

// Updates (green)
inline constexpr QColor updateBannerBackground = rgb(0xEEF9F1);
inline constexpr QColor updateBannerBorder = rgb(0x9FD8B0);
inline constexpr QColor updateBannerTitle = rgb(0x1F6B3A);
inline constexpr QColor updateBannerNotes = rgb(0x5F7A68);
inline constexpr QColor updateAction = rgb(0x2E9E4F); // the update button's text buttons
inline constexpr QColor updateActionDisabled = rgb(0x9AA5A0);

// Reception panel: the count of visitors waiting for a person, the AI receptionist's bubbles and
// the outlined badges of the lead states.
inline constexpr QColor receptionWaitingPill = rgb(0xE5484D);
inline constexpr QColor receptionAiBubble = rgb(0xE8EEFF);
inline constexpr QColor leadNew = rgb(0x9E9E9E);
inline constexpr QColor leadEngaged = rgb(0x1565C0);
inline constexpr QColor leadQualified = rgb(0x2E7D32); // also "resolved"
inline constexpr QColor leadHot = rgb(0xD84315);
inline constexpr QColor leadTransferred = rgb(0xEF6C00);
inline constexpr QColor leadUnknown = rgb(0x5A6472);

// Learning screens
inline constexpr QColor learningTint = rgb(0xEEF4FF); // light blue chips: exercise types, "老师出了…" chip
inline constexpr QColor learningAccent = rgb(0x2F5FD6);  // the text of that chip
inline constexpr QColor paperBackground = rgb(0xF7F9FF); // the paper view's panel
inline constexpr QColor paperBorder = rgb(0xC9D6F0);

// The login screen's soft diagonal background: brand tint, window background, violet tint.
inline constexpr QColor loginGradientStart = brandTint;
inline constexpr QColor loginGradientMiddle = windowBackground;
inline constexpr QColor loginGradientEnd = secondaryTint;

// A notice that confirms ("已是最新版本"): white on green.
inline constexpr QColor noticeSuccess = success;

// Learning dashboards: the diagnosis, the learning panel and its dialogs.
inline constexpr QColor learningNotice = rgb(0xB8860B);      // dark gold: the diagnosis's messages
inline constexpr QColor focusWeak = rgb(0xFDECEC);           // a weak point's chip
inline constexpr QColor focusObserving = rgb(0xFFF7E6);      // a point under observation
inline constexpr QColor focusUnpracticed = learningTint;     // a point not practised yet
inline constexpr QColor masteryLow = rgb(0xF57C00);          // mastery below 0.6: orange
inline constexpr QColor masteryMiddle = rgb(0xFFA000);       // below 0.75: amber
inline constexpr QColor masteryHigh = rgb(0x2E9E4F);         // above: green
inline constexpr QColor masteryTrack = rgb(0xE6EBF1);        // the empty part of a mastery bar
inline constexpr QColor reviewDueBackground = rgb(0xFFF3E0); // light orange: review due, observing chips
inline constexpr QColor reviewDueBorder = rgb(0xFFCC80);
inline constexpr QColor reviewDueText = rgb(0xE65100); // deep orange

// Intelligence panel: the category, sentiment and impact pills, a card's unread bar and read
// line, the bookmark star, and the analyst's gradient and the user's bubbles in its chat.
inline constexpr QColor intelPublic = rgb(0xFF7A45);
inline constexpr QColor intelCompetitor = rgb(0x9254DE);
inline constexpr QColor intelIndustry = rgb(0x13C2C2);
inline constexpr QColor intelOtherCategory = rgb(0x3B6CFF); // also the unread bar of a card
inline constexpr QColor intelPositive = rgb(0x2DA44E);
inline constexpr QColor intelPositiveFill = rgb(0xE6F7ED);
inline constexpr QColor intelNegative = rgb(0xCF1322); // also high impact
inline constexpr QColor intelNegativeFill = rgb(0xFFF1F0);
inline constexpr QColor intelNeutral = rgb(0x8A94A6); // also low impact
inline constexpr QColor intelNeutralFill = rgb(0xF2F3F5);
inline constexpr QColor intelMedium = rgb(0xFA8C16); // medium impact, the bookmark star
inline constexpr QColor intelMediumFill = rgb(0xFFF7E6);
inline constexpr QColor intelReadLine = rgb(0xEEF0F5);
inline constexpr QColor analystGradientStart = rgb(0x2E5FBF);
inline constexpr QColor analystGradientEnd = rgb(0x4F7CFF);
inline constexpr QColor analystUserBubble = rgb(0x3B6AE8);
inline constexpr QColor analystShadow = rgb(0x1F2D3D, 70); // the floating chat's strong shadow

} // namespace color

// Corner radii (logical pixels)
namespace radius {
inline constexpr int small = 6;         // small buttons
inline constexpr int control = 8;       // inputs, buttons, chips, error boxes, thumbnails
inline constexpr int pill = 10;         // status pills, tiles, list cards, composer input
inline constexpr int card = 12;         // cards, bubbles, section boxes, the mention popup
inline constexpr int dialog = 16;       // dialogs, the login card, the logo, bottom sheets
inline constexpr int sheet = 14;        // the exercise sheet and the paper panel
inline constexpr int roundChip = 16;    // chips with fully rounded ends (the exercise strip's chip)
inline constexpr int alert = 14;        // the update dialog
inline constexpr int learningChip = 14; // the diagnosis's focus chips
// The question sheet
inline constexpr int questionSheet = 18; // its rounded top corners
} // namespace radius

// Spacing (logical pixels)
namespace space {
inline constexpr int xxs = 2;
inline constexpr int xs = 4;
inline constexpr int s = 6;
inline constexpr int m = 8;
inline constexpr int l = 12;
inline constexpr int xl = 16;
inline constexpr int xxl = 24;
inline constexpr int xxxl = 32;
} // namespace space

// Fixed sizes (logical pixels)
namespace size {
inline constexpr int windowMinWidth = 900;
inline constexpr int windowMinHeight = 600;
inline constexpr int loginCardWidth = 400;
inline constexpr int logo = 64;
inline constexpr int fieldHeight = 40;  // single-line input fields
inline constexpr int buttonHeight = 44; // full-width and send buttons
inline constexpr int iconButton = 32;   // round icon buttons
inline constexpr int icon = 18;         // icons inside fields
inline constexpr int topBarHeight = 52;
inline constexpr int sidebarWidth = 300;
inline constexpr int avatarRadius = 13;
inline constexpr int thumbnail = 40;
inline constexpr int mentionRowHeight = 42;
inline constexpr int unreadDot = 8;
inline constexpr qreal spinnerStroke = 2;
inline constexpr int spinner = 32;          // the progress indicator centred in a loading box
inline constexpr int eventMark = 38;        // the square behind an inbox event's mark
inline constexpr int eventDot = 7;          // the unread dot before an inbox event's title
inline constexpr int smallSpinner = 14;     // a spinner inside a button or a line of text
inline constexpr int figureMaxHeight = 280; // an exercise's figure box; taller drawings scroll
inline constexpr int sheetMaxWidth = 560;   // the exercise sheet
inline constexpr int sheetMaxHeight = 520;
inline constexpr int countInputWidth = 64; // a short number input (the paper view's "题数")
inline constexpr int closeIcon = 20;       // the grey × that closes a sheet
// The workbench frame
inline constexpr int chatTitleMaxWidth = 320;  // the open conversation's title in the top bar
inline constexpr int commandOutputWidth = 460; // a local command's live output
inline constexpr int commandOutputHeight = 240;
inline constexpr int dialogIcon = 20;        // icons beside dialog titles and in notices
inline constexpr int profileLabelWidth = 84; // the label column of the profile dialog
inline constexpr int sheetAvatar = 36;       // account rows of the account sheet
inline constexpr int countBadge = 14;        // the height of a small count badge on a button
// The sidebar
inline constexpr int sidebarRowHeight = 64; // one row of the sidebar's lists
inline constexpr int sidebarAvatar = 40;    // the round avatar of a sidebar row
inline constexpr int sidebarBadge = 16;     // the height of a row's unread badge
inline constexpr int sidebarGear = 14;      // the turning gear of a busy digital employee
// The learning dashboards
inline constexpr int diagnosisWidth = 520;         // the diagnosis's content
inline constexpr int learningListHeight = 420;     // the list of the wrong-answer book, review queue, history
inline constexpr int bankListHeight = 440;         // bank compose's list
inline constexpr int learningDialogMaxWidth = 760; // a dialog whose content is as wide as allowed
inline constexpr int redoMax = 560;                // the redo dialog, at most this wide and high
inline constexpr int paperDialogWidth = 720;       // the diagnostic paper's dialog, at most
inline constexpr int paperDialogHeight = 640;
inline constexpr int paperDialogInset = 32;
inline constexpr int subjectTile = 150; // a subject's tile in the learning panel
inline constexpr int masteryBar = 8;    // the height of a mastery bar
inline constexpr int filterRow = 32;    // the history's filter chips
inline constexpr int rowSpinner = 18;   // the spinner row at the end of the history
// The intelligence panel
inline constexpr int intelSearchWidth = 200;
inline constexpr int intelDetailMaxWidth = 760;
inline constexpr int intelUnreadDot = 9;
inline constexpr int analystButtonHeight = 56;
inline constexpr int analystPanelWidth = 360;
inline constexpr int analystPanelHeight = 520;
inline constexpr int analystMargin =
    18; // the button and the panel from the right, the button from the bottom
inline constexpr int analystPanelBottom = 84; // the panel from the bottom
inline constexpr int analystBubbleFree = 44;  // the free side of a chat bubble
// The question sheet
inline constexpr int questionSheetTop = 14; // the sheet's inner margin at the top
inline constexpr int optionPaddingX = 14;   // an option row's inner margin at its sides
inline constexpr int optionNumber = 24;     // the numbered circle of an option
inline constexpr int optionGap = 10;        // between that circle and the option's label
inline constexpr int questionClose = 22;    // the grey × in the sheet's header
} // namespace size

// Font sizes in pixels (style sheets: px(); QFont: setPixelSize), and the font families.
namespace font {
inline constexpr int tiny = 10;          // bubble times
inline constexpr int caption = 11;       // captions, chips, release notes
inline constexpr int small = 12;         // pills, meta lines, notices
inline constexpr int body = 13;          // message text, lists
inline constexpr int input = 14;         // inputs and buttons
inline constexpr int emphasis = 15;      // the sign-in button, list titles
inline constexpr int heading = 16;       // the title of a summary card
inline constexpr int title = 17;         // dialog titles, heading 1 of a message
inline constexpr int mark = 18;          // the glyph of an inbox event's mark
inline constexpr int rowEmoji = 18;      // a DE's avatar emoji leading a list row (the forward sheet)
inline constexpr int logo = 20;          // the product name in the logo
inline constexpr int display = 22;       // the login screen's heading
inline constexpr int splashPoints = 18;  // the splash screen's product name, in points
inline constexpr int stat = 18;          // the value of a learning panel's tile
inline constexpr int masteryFigure = 32; // the big mastery figure of a one-subject panel

// "NotoSansSC" first, then fonts that carry Chinese glyphs on each platform.
QStringList families();
// Fixed-pitch fonts for code in messages, the platform's own first.
QStringList monoFamilies();
// The bold titles of the first window (splash, login screen, server settings): the small title
// face made from Noto Sans CJK SC Bold for those texts ("Vantrel Title", registered by apply()),
// then families() for any character it lacks. As a style sheet's font-family: titleFamilyCss().
QStringList titleFamilies();
QString titleFamilyCss();
} // namespace font

// The rendered text of a message: markdown headings and code (pixels, fractional), images,
// hover previews and the streaming dots (logical pixels).
namespace message {
inline constexpr qreal heading1 = 17;
inline constexpr qreal heading2 = 15.5;
inline constexpr qreal heading3 = 14.5;
inline constexpr qreal heading4 = 13.5; // also headings 5 and 6
inline constexpr qreal code = 12.5;     // inline code and code blocks
inline constexpr int listIndent = 22;
inline constexpr int imageMaxWidth = 320; // an image inside a message
inline constexpr int imageMaxHeight = 300;
inline constexpr int previewWidth = 320; // the hover preview of an attachment
inline constexpr int previewHeight = 240;
inline constexpr int previewFailedHeight = 120;
inline constexpr int typingDot = 7;
inline constexpr int imageMark = 16;   // the "🖼️" of a thumbnail without its image
inline constexpr int removeBadge = 18; // the round delete mark on a composer's thumbnail
inline constexpr int viewerClose = 28; // the close mark of the full-window image viewer
} // namespace message

// A colour for a style sheet: "#RRGGBB" when opaque, else "rgba(r, g, b, a)" with a of 0–255.
QString css(const QColor& color);
// A length for a style sheet: "12px".
QString px(int pixels);
// The rules of a slim vertical scroll bar without arrows, over whatever lies beneath, for the style
// sheet of a scroll area or list.
QString slimScrollBarSheet();

// The light theme of the whole application: palette, font and the title face.
void apply(QApplication& app);

} // namespace vantrel::ui::theme
