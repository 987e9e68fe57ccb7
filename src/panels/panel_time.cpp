/*
 * Turns a server time text into a local QDateTime. One regular expression checks the whole text
 * and splits out the date, the clock time, the fraction and the zone. The parts become a QDateTime
 * in the zone the text names, which is then converted to local time. A text that does not match,
 * or that names an impossible date or time, gives none.
 */
#include "panels/panel_time.h"

#include <QRegularExpression>

namespace vantrel::panels {

std::optional<QDateTime> readPanelTime(const QString& text, DateAlone dateAlone) {
    static const QRegularExpression iso(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A date with no time part: the caller chooses whether its midnight is taken in UTC or in
    // local time.
    const bool alone = !text.contains(QLatin1Char('T')) && !text.contains(QLatin1Char(' '));
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        int ms = 0;
        if (m.hasCaptured(7))
            ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    }
    // QDate and QTime reject out-of-range fields, so a month 13 or an hour 25 ends here with none.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime when;
    if (alone) {
        when = dateAlone == DateAlone::UtcMidnight ? QDateTime(date, QTime(0, 0), Qt::UTC)
                                                   : QDateTime(date, QTime(0, 0));
    } else if (!m.hasCaptured(8)) {
        when = QDateTime(date, time); // no zone designator: a local time
    } else if (m.hasCaptured(9)) {
        const int sign = m.captured(9) == u"-" ? -1 : 1;
        const int offset = sign * (m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60);
        when = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    } else {
        when = QDateTime(date, time, Qt::UTC);
    }
    if (!when.isValid())
        return std::nullopt;
    return when.toLocalTime();
}

} // namespace vantrel::panels
