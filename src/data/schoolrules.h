// The driving school's rules, as pure functions over a trainee's exam attempts and training
// sessions: attempts counted per subject, the lapse of passed subjects, the wait before a retake,
// the learner permit's validity, the daily cap on counted hours, and the refusal of a booking or of
// a change to the attempts recorded.
#pragma once
#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>
#include <array>
#include <optional>

namespace school {

// The rules' settings (table 教学设置); the defaults stand for a missing or unreadable value.
struct Settings {
    int maxBookings = 5;     // 最多预约次数: bookings of 科目二 and of 科目三 per round
    int retakeWaitDays = 10; // 补考间隔天数: days from a failed 科目二/科目三 to its retake
    int permitYears = 3;     // 学习证明有效年数: the learner permit's validity from passing 科目一
    int maxHoursPerDay = 4;  // 每日最多学时: hours a day counts per trainee
    int reminderDays = 30;   // 提醒天数: how far ahead the reminder board looks
};

enum class Result { Booked, Passed, Failed, Absent };

// "科目一" .. "科目四" for 1..4; 0 for any other text.
QString subjectText(int subject);
int parseSubject(const QString &text);
// "第一阶段" .. "第四阶段" for 1..4; stage n prepares subject n.
QString stageText(int stage);
int parseStage(const QString &text);
// "待考", "合格", "不合格", "缺考".
QString resultText(Result result);
std::optional<Result> parseResult(const QString &text);

// A date written yyyy-MM-dd that exists (no 2024-02-30); nothing else.
std::optional<QDate> parseDate(const QString &text);
QString dateText(const QDate &date);
// A time of day written hh:mm (00:00 to 23:59), as minutes after midnight; "24:00" is the end of
// the day and is taken as an end only.
std::optional<int> parseTime(const QString &text, bool asEnd = false);
QString timeText(int minutes);
// Hours from minutes, with one decimal where needed: "12", "1.5".
QString hoursText(int minutes);

struct Attempt {
    qint64 id = 0; // the row key; attempts of one date are taken in key order
    int subject = 0;
    QDate date;
    Result result = Result::Booked;
};

// Why the passed subjects of a round lapsed.
struct Lapse {
    enum class Reason { FinalFailure, PermitExpired };
    Reason reason;
    QDate date;    // the fifth failure's date, or the permit's expiry date
    int subject;   // the subject of the fifth failure (0 for an expired permit)
    QString text() const;
};

struct AttemptState {
    Attempt attempt;
    int round = 1;        // rounds are counted from 1; a lapse starts the next one
    bool lapsed = false;  // belongs to a round whose subjects lapsed
    int booking = 0;      // 科目二/科目三: the booking's number within its round; 0 otherwise
};

struct SubjectState {
    bool passed = false;
    QDate passedOn;
    int bookings = 0;   // bookings made in the current round
    int left = -1;      // 科目二/科目三: bookings left; -1: no limit (科目一, 科目四)
    QDate pending;      // the date of a booking still waiting for its result
    QDate lastFailure;  // the latest 不合格 or 缺考 of the current round
    QDate retakeFrom;   // 科目二/科目三 after a failure: the first day a retake may take place
};

struct Progress {
    int round = 1;
    QVector<AttemptState> attempts; // by date, then key
    QVector<Lapse> lapses;
    std::array<SubjectState, 5> subjects{}; // [1] .. [4]
    QDate permitUntil; // the current round's permit expiry (valid before that day); null without 科目一
    bool completed() const; // all four subjects passed in the current round
    const SubjectState &subject(int n) const { return subjects.at(size_t(n)); }
};

// The day the learner permit of a 科目一 passed on `passed` expires: it is valid before that day.
QDate permitExpiry(const QDate &passed, const Settings &settings);

// Walks the attempts in date order. A booking of 科目二 or 科目三 counts towards the round's
// limit whatever its result; the failure (不合格 or 缺考) of the last booking allowed makes every
// subject passed in the round lapse, and the next attempt starts a new round from 科目一. So does
// the permit's expiry while subjects are still open: at `today`, or before a later attempt. A
// round whose four subjects are passed is complete and lapses no more.
Progress evaluate(QVector<Attempt> attempts, const Settings &settings, const QDate &today);

// A refusal names the field (the box's caption) it concerns; an empty one allows.
struct Refusal {
    QString field;
    QString text;
    bool refused() const { return !field.isEmpty(); }
    explicit operator bool() const { return refused(); }
    QString message() const { return QStringLiteral("“%1”%2").arg(field, text); }
};

// Whether the trainee of `progress` may book `subject` for `date` with `doneMinutes` of counted
// hours of the subject's stage against `requiredHours`: refused when the subject is passed or
// booked already, before 科目一 is passed or after the permit expires, beyond the bookings allowed,
// before the retake wait is over, or while hours are missing (the message says how many). On or
// after the expiry of the permit of an open round, 科目一 may be booked again (a new round) and the
// other subjects are refused. Fields: "科目", "考试日期".
Refusal checkBooking(const Progress &progress, int subject, const QDate &date, int doneMinutes, int requiredHours,
                     const Settings &settings);

struct Session {
    qint64 id = 0;
    QDate date;
    int start = 0; // minutes after midnight
    int end = 0;
    int stage = 0;
};

// Whether two spans of one day share any time (touching ends do not overlap).
bool overlaps(int start1, int end1, int start2, int end2);

// The minutes each session counts, in the order given: a day counts at most the daily cap per
// trainee, the earlier sessions of the day first (by start, then key).
QVector<int> countedMinutes(const QVector<Session> &sessions, const Settings &settings);
// The counted minutes per stage, [1] .. [4].
std::array<int, 5> countedByStage(const QVector<Session> &sessions, const Settings &settings);

// Each attempt of `history` checked as the booking it was (checkBooking), in date order against
// the attempts before it, with the counted hours of its stage from the sessions up to its day
// against `required` ([1] .. [4]; below 0: none). The refusals of the attempts that break a rule,
// by key.
QHash<qint64, Refusal> historyRefusals(const QVector<Attempt> &history, const QVector<Session> &sessions,
                                       const std::array<int, 5> &required, const Settings &settings);

// Whether a trainee's attempts `before` may become `after`, in which the attempt keyed `changed`
// was added or corrected. The history is judged as it would be after the change, not the change as
// a new booking: refused when the changed attempt breaks a rule at its place among the others, or
// when a later attempt comes to break one (a date moved so that a retake comes too soon). What
// the history broke before the change (the same refusal of the same attempt) does not block it, so
// that an old record can still be corrected. The field named is the changed attempt's: "科目",
// "考试日期" or "结果".
Refusal checkChange(const QVector<Attempt> &before, const QVector<Attempt> &after, qint64 changed,
                    const QVector<Session> &sessions, const std::array<int, 5> &required, const Settings &settings);

} // namespace school
