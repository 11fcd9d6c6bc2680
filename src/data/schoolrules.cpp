// The driving school's rules as pure functions: attempts, lapses, retakes, the permit, hours.
#include "data/schoolrules.h"
#include <QHash>
#include <algorithm>
#include <numeric>

namespace school {

namespace {
// A text's place in these arrays plus one is its number, for writing and parsing alike, so the
// order of the entries is part of the rules.
const char *const kSubjects[] = {"科目一", "科目二", "科目三", "科目四"};
const char *const kStages[] = {"第一阶段", "第二阶段", "第三阶段", "第四阶段"};

// The position (1 to 4) of `text` among `names`, 0 when it is none of them. The texts are made
// once: the reminder board parses tens of thousands of rows.
template <const char *const (&names)[4]> int indexOf(const QString &text)
{
    // Each array gets its own instance of this function and so its own decoded texts, filled on
    // the first call.
    static const QString texts[] = {QString::fromUtf8(names[0]), QString::fromUtf8(names[1]),
                                    QString::fromUtf8(names[2]), QString::fromUtf8(names[3])};
    for (int i = 0; i < 4; ++i)
        if (text == texts[i])
            return i + 1;
    return 0;
}

// Reads `count` ASCII digits from `from` as a number, or gives -1 at the first other character, so
// "07" gives 7 and "7a" gives -1. The caller must have checked the length first, since at() does
// not allow an index past the end.
int digits(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The subjects with a limit on bookings, a wait before a retake and a lapse on the final failure.
// evaluate and checkBooking both ask here, which keeps them in step.
bool limited(int subject) { return subject == 2 || subject == 3; }
} // namespace

QString subjectText(int subject)
{
    return subject >= 1 && subject <= 4 ? QString::fromUtf8(kSubjects[subject - 1]) : QString();
}

int parseSubject(const QString &text) { return indexOf<kSubjects>(text); }

QString stageText(int stage) { return stage >= 1 && stage <= 4 ? QString::fromUtf8(kStages[stage - 1]) : QString(); }

int parseStage(const QString &text) { return indexOf<kStages>(text); }

QString resultText(Result result)
{
    switch (result) {
    case Result::Booked:
        return QStringLiteral("待考");
    case Result::Passed:
        return QStringLiteral("合格");
    case Result::Failed:
        return QStringLiteral("不合格");
    case Result::Absent:
        return QStringLiteral("缺考");
    }
    return {};
}

std::optional<Result> parseResult(const QString &text)
{
    // The order must match `results` below, since the index found here picks the value there.
    // Taking the texts from resultText keeps parsing the exact inverse of writing.
    static const QString texts[] = {resultText(Result::Booked), resultText(Result::Passed), resultText(Result::Failed),
                                    resultText(Result::Absent)};
    const Result results[] = {Result::Booked, Result::Passed, Result::Failed, Result::Absent};
    for (int i = 0; i < 4; ++i)
        if (text == texts[i])
            return results[i];
    return std::nullopt;
}

std::optional<QDate> parseDate(const QString &text)
{
    // yyyy-MM-dd, ASCII digits only.
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return std::nullopt;
    const int y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    // The lower bound on the year also catches the -1 that digits gives for a bad year. Month and
    // day need their own tests.
    if (y < 1900 || m < 0 || d < 0 || !QDate::isValid(y, m, d))
        return std::nullopt;
    return QDate(y, m, d);
}

QString dateText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // The digit arithmetic below yields exactly four digits for the year, so other years go
    // through the format string.
    if (y < 1 || y > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    // By hand: the checks of an import write one per row, and a format string is parsed each time.
    const char16_t text[10] = {char16_t('0' + y / 1000), char16_t('0' + y / 100 % 10), char16_t('0' + y / 10 % 10),
                               char16_t('0' + y % 10),   u'-',
                               char16_t('0' + m / 10),   char16_t('0' + m % 10),       u'-',
                               char16_t('0' + d / 10),   char16_t('0' + d % 10)};
    // The array has no terminator, hence the explicit length. The constructor copies the
    // characters, so the local array may go out of scope.
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

std::optional<int> parseTime(const QString &text, bool asEnd)
{
    if (text.size() != 5 || text.at(2) != QLatin1Char(':'))
        return std::nullopt;
    const int h = digits(text, 0, 2), m = digits(text, 3, 2);
    if (h < 0 || m < 0)
        return std::nullopt;
    // Must come before the range check, which would refuse hour 24. "24:00" gives 1440, so a
    // session that ends at midnight still has its end after its start.
    if (asEnd && h == 24 && m == 0)
        return 24 * 60;
    if (h > 23 || m > 59)
        return std::nullopt;
    return h * 60 + m;
}

QString timeText(int minutes)
{
    // Pads both parts to two digits: 65 gives "01:05", and 1440 gives "24:00", which parseTime
    // takes back as an end.
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString hoursText(int minutes)
{
    if (minutes % 60 == 0)
        return QString::number(minutes / 60);
    // Rounded for display only: 90 minutes give "1.5" and 50 give "0.8". Sums and comparisons stay
    // in minutes.
    return QString::number(minutes / 60.0, 'f', 1);
}

QString Lapse::text() const
{
    if (reason == Reason::PermitExpired)
        return QStringLiteral("学习驾驶证明于 %1 到期，已合格的科目作废").arg(dateText(date));
    return QStringLiteral("%1于 %2 最后一次预约未通过，已合格的科目作废").arg(subjectText(subject), dateText(date));
}

bool Progress::completed() const
{
    return subjects[1].passed && subjects[2].passed && subjects[3].passed && subjects[4].passed;
}

// For a pass on 29 February whose target year is no leap year, addYears gives 28 February.
QDate permitExpiry(const QDate &passed, const Settings &settings) { return passed.addYears(settings.permitYears); }

// Replays the history on its own sorted copy, with `p` as the state after the attempts seen so
// far. Each attempt first meets the permit's expiry, then changes its subject's state, is
// recorded, and last may end the round. Attempts with a subject outside 1 to 4 are skipped and do
// not appear in the result.
Progress evaluate(QVector<Attempt> attempts, const Settings &settings, const QDate &today)
{
    std::stable_sort(attempts.begin(), attempts.end(), [](const Attempt &a, const Attempt &b) {
        return a.date != b.date ? a.date < b.date : a.id < b.id;
    });
    Progress p;
    int roundStart = 0; // the first attempt of the current round, in p.attempts
    // Ends the current round: marks its attempts as lapsed, records the reason and clears what the
    // round had gained. Earlier rounds lie before `roundStart` and are not touched.
    const auto lapse = [&](Lapse::Reason reason, const QDate &date, int subject) {
        for (int i = roundStart; i < p.attempts.size(); ++i)
            p.attempts[i].lapsed = true;
        // `date` may refer to p.permitUntil itself, as in the calls for an expired permit, so it
        // has to be stored before that member is reset below.
        p.lapses.append({reason, date, subject});
        ++p.round;
        roundStart = int(p.attempts.size());
        p.subjects = {};
        p.permitUntil = QDate();
    };
    for (const Attempt &a : std::as_const(attempts)) {
        if (a.subject < 1 || a.subject > 4)
            continue;
        // Tested before the attempt is counted, so an attempt on the expiry day itself already
        // belongs to the new round.
        if (p.permitUntil.isValid() && !p.completed() && a.date >= p.permitUntil)
            lapse(Lapse::Reason::PermitExpired, p.permitUntil, 0);
        // Taken after the possible lapse, so that it shows the new round's cleared state.
        SubjectState &sub = p.subjects[size_t(a.subject)];
        AttemptState state{a, p.round, false, 0};
        ++sub.bookings;
        if (limited(a.subject))
            state.booking = sub.bookings;
        // A result settles the open booking of its subject dated the same day or earlier, which
        // lets checkBooking accept the next one.
        if (a.result != Result::Booked && sub.pending.isValid() && sub.pending <= a.date)
            sub.pending = QDate();
        switch (a.result) {
        case Result::Booked:
            sub.pending = a.date;
            break;
        case Result::Passed:
            // Only the first pass in a round counts. A repeated pass of 科目一 would otherwise move
            // the permit's expiry.
            if (!sub.passed) {
                sub.passed = true;
                sub.passedOn = a.date;
                if (a.subject == 1)
                    p.permitUntil = permitExpiry(a.date, settings);
            }
            break;
        case Result::Failed:
        case Result::Absent:
            sub.lastFailure = a.date;
            // With a wait of 10 days, a failure on 1 March gives 11 March as the first day for a
            // retake.
            if (limited(a.subject))
                sub.retakeFrom = a.date.addDays(settings.retakeWaitDays);
            break;
        }
        // Appended before the check for the final failure, so that the failing attempt is marked
        // as lapsed with the rest of its round.
        p.attempts.append(state);
        const bool failed = a.result == Result::Failed || a.result == Result::Absent;
        // With a limit of 5, a failed fifth booking ends the round even if the four before it had
        // other results. The lapse clears `sub` too, so nothing may read it afterwards.
        if (failed && limited(a.subject) && sub.bookings >= settings.maxBookings && !p.completed())
            lapse(Lapse::Reason::FinalFailure, a.date, a.subject);
    }
    // A null `today` skips this check. historyRefusals uses that and leaves the expiry to
    // checkBooking, which judges it by the booking's date.
    if (today.isValid() && p.permitUntil.isValid() && !p.completed() && today >= p.permitUntil)
        lapse(Lapse::Reason::PermitExpired, p.permitUntil, 0);
    // Done last because a lapse resets the subjects. The floor of 0 covers a limit lowered below
    // the bookings already made: 3 allowed and 5 made leave 0, since -1 stands for no limit.
    for (int s = 1; s <= 4; ++s)
        p.subjects[size_t(s)].left = limited(s) ? std::max(0, settings.maxBookings - p.subjects[size_t(s)].bookings) : -1;
    return p;
}

// Returns the first rule broken, so the order of the checks decides which message the user sees.
// `p` should come from evaluate over the attempts before this booking.
Refusal checkBooking(const Progress &p, int subject, const QDate &date, int doneMinutes, int requiredHours,
                     const Settings &settings)
{
    const QString field = QStringLiteral("科目");
    const QString dateField = QStringLiteral("考试日期");
    if (subject < 1 || subject > 4)
        return {field, QStringLiteral("应为科目一、科目二、科目三或科目四")};
    const QString name = subjectText(subject);
    // On or after the permit's expiry an open round has lapsed: 科目一 starts the next round, the
    // other subjects wait for it.
    const bool permitOver = p.permitUntil.isValid() && !p.completed() && date >= p.permitUntil;
    if (permitOver && subject >= 2)
        return {dateField, QStringLiteral("：%1 已超出学习驾驶证明的有效期（%2 到期），已合格的科目作废，须从科目一重新预约")
                               .arg(dateText(date), dateText(p.permitUntil))};
    // When the permit is over, 科目一 is judged against an empty state, as the old round's pass would
    // otherwise refuse it. The reference keeps the temporary alive to the end of the function.
    const SubjectState &sub = permitOver ? SubjectState() : p.subject(subject);
    if (sub.passed)
        return {field, QStringLiteral("：%1已于 %2 合格，不能再预约").arg(name, dateText(sub.passedOn))};
    // A failed last booking has already lapsed in evaluate, so this is met while the last one
    // allowed still waits for its result. That case gets this message and not the one about a
    // pending booking.
    if (limited(subject) && sub.bookings >= settings.maxBookings)
        return {field, QStringLiteral("：%1本轮已预约 %2 次，最多 %3 次，不能再预约")
                           .arg(name)
                           .arg(sub.bookings)
                           .arg(settings.maxBookings)};
    if (sub.pending.isValid())
        return {field, QStringLiteral("：%1已有 %2 的待考预约，请先登记该次的结果").arg(name, dateText(sub.pending))};
    if (subject >= 2) {
        if (!p.subject(1).passed)
            return {field, QStringLiteral("：科目一尚未合格，不能预约%1").arg(name)};
    }
    if (limited(subject)) {
        // The first day allowed is retakeFrom itself: after a failure on 1 March with a wait of 10
        // days, 10 March is refused and 11 March passes.
        if (sub.lastFailure.isValid() && date < sub.retakeFrom)
            return {dateField, QStringLiteral("：%1上次未通过是 %2，补考最早在 %3（间隔 %4 天）")
                                   .arg(name, dateText(sub.lastFailure), dateText(sub.retakeFrom))
                                   .arg(settings.retakeWaitDays)};
    }
    // Compared in minutes to keep part hours exact: 12 hours need 720, so 690 done leaves 30,
    // shown as "0.5".
    const int required = requiredHours * 60;
    if (doneMinutes < required)
        return {field, QStringLiteral("：%1学时不足，已完成 %2 学时，需要 %3 学时，还差 %4 学时")
                           .arg(stageText(subject), hoursText(doneMinutes), QString::number(requiredHours),
                                hoursText(required - doneMinutes))};
    return {};
}

// Both comparisons are strict, so 540 to 600 and 600 to 660 do not overlap.
bool overlaps(int start1, int end1, int start2, int end2) { return start1 < end2 && start2 < end1; }

QVector<int> countedMinutes(const QVector<Session> &sessions, const Settings &settings)
{
    // Sorts positions and not the sessions, so that each result can be written back at its
    // session's place in the caller's order.
    QVector<int> order(sessions.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Session &x = sessions.at(a), &y = sessions.at(b);
        if (x.date != y.date)
            return x.date < y.date;
        if (x.start != y.start)
            return x.start < y.start;
        return x.id < y.id;
    });
    QVector<int> counted(sessions.size(), 0);
    const int cap = std::max(0, settings.maxHoursPerDay) * 60;
    QDate day;
    int left = 0;
    for (int i : std::as_const(order)) {
        const Session &s = sessions.at(i);
        // `day` starts as a null date with nothing left, so sessions without a date, which sort
        // first, count 0. Every new date gets the full cap.
        if (s.date != day) {
            day = s.date;
            left = cap;
        }
        const int minutes = std::max(0, s.end - s.start);
        // With a cap of 240 minutes, sessions of 180, 120 and 60 on one day count 180, 60 and 0.
        counted[i] = std::min(minutes, left);
        left -= counted[i];
    }
    return counted;
}

std::array<int, 5> countedByStage(const QVector<Session> &sessions, const Settings &settings)
{
    std::array<int, 5> byStage{};
    // The cap is applied over all stages together before the split, so a morning session of one
    // stage uses up hours that an afternoon session of another could have counted.
    const QVector<int> counted = countedMinutes(sessions, settings);
    for (int i = 0; i < sessions.size(); ++i)
        if (sessions.at(i).stage >= 1 && sessions.at(i).stage <= 4)
            byStage[size_t(sessions.at(i).stage)] += counted.at(i);
    return byStage;
}

namespace {
// Must order attempts as evaluate does, so that those before a position here are the ones evaluate
// would have walked by then.
bool attemptBefore(const Attempt &a, const Attempt &b) { return a.date != b.date ? a.date < b.date : a.id < b.id; }
} // namespace

QHash<qint64, Refusal> historyRefusals(const QVector<Attempt> &history, const QVector<Session> &sessions,
                                       const std::array<int, 5> &required, const Settings &settings)
{
    QVector<Attempt> ordered = history;
    std::stable_sort(ordered.begin(), ordered.end(), attemptBefore);
    QVector<Session> byDate = sessions;
    std::stable_sort(byDate.begin(), byDate.end(), [](const Session &a, const Session &b) { return a.date < b.date; });
    QHash<qint64, Refusal> refusals;
    for (int i = 0; i < ordered.size(); ++i) {
        const Attempt &a = ordered.at(i);
        if (a.subject < 1 || a.subject > 4)
            continue;
        // The hours done by the exam's day: whole days, so the daily cap counts as it did then.
        QVector<Session> done;
        for (const Session &s : std::as_const(byDate))
            if (s.date <= a.date)
                done.append(s);
        // Replays the attempts before this one from the start, so each is judged by the rounds and
        // lapses known at its turn and not by what came later.
        const Progress p = evaluate(ordered.mid(0, i), settings, QDate());
        const Refusal r = checkBooking(p, a.subject, a.date, countedByStage(done, settings)[size_t(a.subject)],
                                       std::max(0, required[size_t(a.subject)]), settings);
        // Attempts that pass every check get no entry, so contains() on the result tells whether a
        // rule was broken.
        if (r)
            refusals.insert(a.id, r);
    }
    return refusals;
}

// Judges the whole history twice, before and after the change, and refuses only what is new in the
// second. The changed attempt is looked at first, then the others.
Refusal checkChange(const QVector<Attempt> &before, const QVector<Attempt> &after, qint64 changed,
                    const QVector<Session> &sessions, const std::array<int, 5> &required, const Settings &settings)
{
    // The text is compared too, so an attempt that was already refused counts as newly broken when
    // its reason or the dates in it change.
    const auto same = [](const Refusal &a, const Refusal &b) { return a.field == b.field && a.text == b.text; };
    const QHash<qint64, Refusal> was = historyRefusals(before, sessions, required, settings);
    const QHash<qint64, Refusal> is = historyRefusals(after, sessions, required, settings);
    const auto brokenNow = [&](qint64 id) { return is.contains(id) && !(was.contains(id) && same(was.value(id), is.value(id))); };
    if (brokenNow(changed))
        return is.value(changed);

    // Another attempt that the change makes break a rule: the first in date order.
    QVector<Attempt> ordered = after;
    std::stable_sort(ordered.begin(), ordered.end(), attemptBefore);
    const auto old = std::find_if(before.begin(), before.end(), [&](const Attempt &a) { return a.id == changed; });
    const auto now = std::find_if(after.begin(), after.end(), [&](const Attempt &a) { return a.id == changed; });
    // Stays for an added attempt and for a moved date. With the date unchanged, a changed result
    // is named, otherwise the subject.
    QString field = QStringLiteral("考试日期");
    if (old != before.end() && now != after.end() && old->date == now->date)
        field = old->result != now->result ? QStringLiteral("结果") : QStringLiteral("科目");
    for (const Attempt &a : std::as_const(ordered)) {
        if (a.id == changed || !brokenNow(a.id))
            continue;
        QString why = is.value(a.id).text;
        // The refusals of checkBooking may begin with a colon to follow the field's name. Here the
        // text goes inside brackets, so the colon is dropped.
        if (why.startsWith(QStringLiteral("：")))
            why.remove(0, 1);
        return {field, QStringLiteral("：这样改后，%1 的%2不再符合规则（%3）").arg(dateText(a.date), subjectText(a.subject), why)};
    }
    return {};
}

} // namespace school
