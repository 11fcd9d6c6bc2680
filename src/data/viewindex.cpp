// The compact find texts and sort ranks of a grid's view.
#include "data/viewindex.h"
#include "data/dataset.h"
#include "data/numbertext.h"
#include "data/workers.h"
#include <QCollator>
#include <QCollatorSortKey>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string.h>
#include <utility>

namespace viewindex {

namespace {
// Builds two things for the rows of a grid: folded UTF-8 find texts, one line per row in a single
// buffer, and integer ranks whose order is the sort order. ViewPass is begun with a number of
// parts, takes rows part by part, and hands them to a RankBuilder and a FindTexts; endPart closes
// a part, and ranks() and texts() then join the parts in order. Numbers rank first, then moments,
// then texts in the collator's order, while empty cells keep kEmptyRank. rowsByRank turns ranks
// into a list of rows.
QCollator newPinyinCollator()
{
    QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true); // "9" before "10"
    return c;
}
} // namespace

const QCollator &pinyinCollator()
{
    // Made on the first call and shared from then on; the threads in merged() make collators of
    // their own instead.
    static const QCollator collator = newPinyinCollator();
    return collator;
}

// Decides the class of a value. `num` is set for numbers and moments, `text` only for types that
// reach the default branch, and `exact` is cleared for numbers whose text the caller must keep to
// settle ties between equal doubles.
SortClass classify(const QVariant &v, double &num, QString &text, bool &exact)
{
    exact = true;
    if (v.isNull())
        return Empty;
    switch (v.typeId()) {
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
        num = v.toDouble();
        exact = std::abs(num) <= 9007199254740992.0;
        return Number;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
        num = v.toDouble();
        return Number;
    case QMetaType::QDate:
        // Days are scaled to milliseconds, so that a date ranks level with midnight of the same
        // day in a date with time.
        num = double(v.toDate().toJulianDay()) * 86400000.0;
        return Moment;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        // Date and time are taken as the value states them; moments of different time zones are
        // not converted to a common one.
        num = double(t.date().toJulianDay()) * 86400000.0 + t.time().msecsSinceStartOfDay();
        return Moment;
    }
    case QMetaType::QTime:
        // A time alone gets no day, so it counts as day 0 and comes before dates of any usual
        // year.
        num = v.toTime().msecsSinceStartOfDay();
        return Moment;
    default: {
        text = DataSet::textOf(v);
        if (text.isEmpty())
            return Empty;
        // A text that reads as a number is ranked as one, so "10" comes after "9" even in a column
        // of texts.
        numbertext::Reading r;
        if (numbertext::read(text, &r)) {
            num = r.value;
            // With more digits than this, two different numbers may read as the same double.
            exact = r.digits <= numbertext::kExactDigits;
            return Number;
        }
        return Text;
    }
    }
}

// ---- folding ----

namespace {
// Lowers A to Z and drops control characters, among them the line feed that ends a row in
// FindTexts.
inline void foldAscii(std::string &out, unsigned char b)
{
    if (b < 0x20 || b == 0x7f)
        return; // control characters are left out
    out += char(b >= 'A' && b <= 'Z' ? b + 32 : b);
}

// Folds the bytes of a UTF-8 text where every character is one that folds byte by byte (ASCII,
// the ideographic blank, full-width forms, CJK symbols, kana and ideographs, general punctuation);
// false at the first other one or at bytes that are no UTF-8 (`out` then holds a part).
bool foldFast(std::string &out, const unsigned char *s, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            foldAscii(out, b);
            ++i;
            continue;
        }
        // Only a complete three-byte sequence goes on from here. Letters of two bytes, characters
        // of four and a sequence cut off by the end of the text are left to the full folding.
        if ((b & 0xF0) != 0xE0 || i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80)
            return false;
        // Four, six and six bits of the three bytes: E4 B8 AD gives 4, 38 and 2D in hex, together
        // U+4E2D.
        const unsigned cp = (unsigned(b & 0x0F) << 12) | (unsigned(s[i + 1] & 0x3F) << 6) | unsigned(s[i + 2] & 0x3F);
        if (cp == 0x3000) {
            out += ' ';
        } else if (cp >= 0xFF01 && cp <= 0xFF5E) {
            // Full-width forms lie FEE0 hex above ASCII: U+FF21 becomes 41 hex, an 'A', and is
            // then lowered to 'a'.
            foldAscii(out, static_cast<unsigned char>(cp - 0xFEE0));
        } else if ((cp >= 0x3001 && cp <= 0x9FFF) || (cp >= 0x2000 && cp <= 0x206F)) {
            out.append(reinterpret_cast<const char *>(s + i), 3);
        } else {
            // Overlong forms and encoded surrogates end here as well: the first decode below
            // U+0800, the others to U+D800 through U+DFFF, outside the ranges accepted above.
            return false;
        }
        i += 3;
    }
    return true;
}

// The full folding. foldFast has to agree with it for every text it accepts, because the
// characters of a cell decide which way it takes and both end up in the same find texts.
void appendFoldedText(std::string &out, const QString &text)
{
    const QByteArray folded = DataSet::foldForFind(text).toUtf8();
    out.append(folded.constData(), std::size_t(folded.size()));
}
} // namespace

// Tries the folding byte by byte first and falls back to the full one for the whole text, not just
// for the rest of it.
void appendFoldedUtf8(std::string &out, const char *bytes, qsizetype size)
{
    const std::size_t mark = out.size();
    if (foldFast(out, reinterpret_cast<const unsigned char *>(bytes), size))
        return;
    // foldFast leaves what it had folded when it gives up. Cutting back to the mark removes that
    // part and keeps the cells appended earlier, so nothing appears twice.
    out.resize(mark);
    appendFoldedText(out, QString::fromUtf8(bytes, size));
}

void appendFolded(std::string &out, const RawCell &cell)
{
    switch (cell.kind) {
    case RawCell::Null:
        return;
    case RawCell::Integer: {
        // Room for the longest value, -9223372036854775808, which has 20 characters, and the
        // terminating zero. Digits and a minus sign need no folding.
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(cell.integer));
        out.append(digits, std::size_t(n));
        return;
    }
    case RawCell::Real:
        // Fifteen significant digits hide the tail of binary fractions: the sum of 0.1 and 0.2 is
        // found as 0.3.
        appendFoldedText(out, QString::number(cell.real, 'g', 15));
        return;
    case RawCell::Text:
        appendFoldedUtf8(out, cell.bytes, cell.size);
        return;
    case RawCell::Blob:
        // A blob's text is its bytes read as UTF-8, bytes that are none replaced.
        appendFoldedText(out, QString::fromUtf8(cell.bytes, cell.size));
        return;
    }
}

void appendFolded(std::string &out, const QVariant &value)
{
    if (value.isNull())
        return;
    if (value.typeId() == QMetaType::QString) {
        // The type check above makes the cast valid: constData() points at the QString inside the
        // variant, which is read without being copied out first.
        const QByteArray utf8 = static_cast<const QString *>(value.constData())->toUtf8();
        appendFoldedUtf8(out, utf8.constData(), utf8.size());
        return;
    }
    appendFoldedText(out, DataSet::textOf(value));
}

// ---- find texts ----

namespace {
// The first place of `needle` in [from, from + size), nullptr for none: glibc's memmem where there
// is one, else the standard library's Boyer-Moore-Horspool search.
const char *search(const char *from, std::size_t size, const QByteArray &needle)
{
#if defined(__GLIBC__)
    return static_cast<const char *>(memmem(from, size, needle.constData(), std::size_t(needle.size())));
#else
    const char *end = from + size;
    const char *at = std::search(from, end, std::boyer_moore_horspool_searcher(needle.constBegin(), needle.constEnd()));
    // std::search reports a miss as `end`; the callers test for nullptr, as memmem returns it.
    return at == end ? nullptr : at;
#endif
}
} // namespace

// Swapping with fresh objects gives the memory back, which emptying them need not do. starts_
// returns to its single 0, because it holds one entry more than there are rows.
void FindTexts::clear()
{
    std::string().swap(bytes_);
    std::vector<std::size_t>(1, 0).swap(starts_);
}

void FindTexts::reserve(int rows, std::size_t bytes)
{
    starts_.reserve(std::size_t(rows) + 1);
    bytes_.reserve(bytes);
}

void FindTexts::shrink()
{
    bytes_.shrink_to_fit();
    starts_.shrink_to_fit();
}

// Appends the parts in their order, so that the rows of a later part follow those of the earlier
// ones. A single part is moved out without copying; otherwise each part is emptied once it is
// copied, which limits the memory held twice.
FindTexts FindTexts::joined(std::vector<FindTexts> &parts)
{
    if (parts.size() == 1)
        return std::move(parts.front());
    FindTexts all;
    std::size_t bytes = 0, rows = 0;
    for (const FindTexts &p : parts) {
        bytes += p.bytes_.size();
        rows += p.starts_.size() - 1;
    }
    all.reserve(int(rows), bytes);
    for (FindTexts &p : parts) {
        const std::size_t base = all.bytes_.size();
        all.bytes_ += p.bytes_;
        // Entry 0 is skipped, since the end of the part before already stands for it. With base
        // 10, a part with starts 0, 4, 9 adds 14 and 19.
        for (std::size_t i = 1; i < p.starts_.size(); ++i)
            all.starts_.push_back(base + p.starts_[i]);
        p.clear();
    }
    return all;
}

// Closes the row whose text was appended to the buffer before: the new entry is the end of this
// row and the start of the next.
void FindTexts::endRow()
{
    bytes_ += '\n';
    starts_.push_back(bytes_.size());
}

bool FindTexts::contains(int row, const QByteArray &needle) const
{
    if (needle.isEmpty())
        return true;
    // The length leaves out the line feed: starts 0 and 4 mean three bytes of text.
    const std::size_t from = starts_[row], length = starts_[row + 1] - 1 - from;
    return search(bytes_.data() + from, length, needle) != nullptr;
}

// Searches the whole buffer rather than row by row, so stretches without a hit cost one call. The
// result has 1 for a row that holds the needle and 0 for the others; an empty needle is held by
// every row.
std::vector<char> FindTexts::rowsHolding(const QByteArray &needle) const
{
    const int n = rows();
    std::vector<char> hits(std::size_t(n), needle.isEmpty() ? 1 : 0);
    if (needle.isEmpty())
        return hits;
    const char *base = bytes_.data();
    const std::size_t end = bytes_.size();
    std::size_t pos = 0;
    int row = 0;
    while (pos < end && row < n) {
        const char *p = search(base + pos, end - pos, needle);
        if (!p)
            break;
        const std::size_t at = std::size_t(p - base);
        // Moves on to the row around the hit. With starts 0, 4, 9 and a hit at 5, row 0 ends at 4
        // and is passed, row 1 ends at 9 and is the one. `row` never goes back, so all hits
        // together walk the starts once.
        while (starts_[row + 1] <= at)
            ++row;
        hits[row] = 1;
        // One hit is enough for a row, so the search goes on at the next one.
        pos = starts_[row + 1];
        ++row;
    }
    return hits;
}

// Puts a row in front of the present row `row`; the number of rows as `row` appends it. The text
// goes in as given, without folding.
void FindTexts::insertRow(int row, const std::string &text)
{
    const std::size_t at = starts_[row], length = text.size() + 1;
    bytes_.insert(at, text);
    bytes_.insert(at + text.size(), 1, '\n');
    // The new entry begins as the row's own start and gets the length added together with those
    // behind it. Starts 0, 4, 9 with "ab" put in at row 1 become 0, 4, 7, 12.
    starts_.insert(starts_.begin() + row + 1, at);
    for (std::size_t i = std::size_t(row) + 1; i < starts_.size(); ++i)
        starts_[i] += length;
}

void FindTexts::removeRow(int row)
{
    const std::size_t at = starts_[row], length = starts_[row + 1] - at;
    bytes_.erase(at, length);
    // The entry taken out is the end of the row; its start stays and now belongs to the row behind
    // it. Starts 0, 4, 9, 12 without row 1 become 0, 4, 7.
    starts_.erase(starts_.begin() + row + 1);
    for (std::size_t i = std::size_t(row) + 1; i < starts_.size(); ++i)
        starts_[i] -= length;
}

// Between the two steps the buffer and the starts agree, so the same row number works for both;
// for the last row the insertion is an append.
void FindTexts::replaceRow(int row, const std::string &text)
{
    removeRow(row);
    insertRow(row, text);
}

// ---- ranks ----

namespace {
// A double's bits turned so that unsigned order is the numbers' order.
inline quint64 orderedBits(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Negative doubles grow in their bits as they fall in value, so all their bits are turned; the
    // others only get the top bit, which puts them above. -2 thus comes before -1, and -1 before
    // 1. -0 and 0 get different keys that lie side by side.
    return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
}

// Sorts (key, payload) pairs by key: a byte at a time from the lowest, bytes that every key
// shares passed over.
void radixSort(std::vector<std::pair<quint64, int>> &items)
{
    if (items.size() < 2)
        return;
    std::vector<std::pair<quint64, int>> spare(items.size());
    // Each pass keeps the order of items whose byte is equal; without that a higher byte would
    // undo the work of the lower ones.
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t count[256] = {};
        for (const auto &item : items)
            ++count[(item.first >> shift) & 0xFF];
        // If the first item's byte is counted for all items, the pass would move nothing.
        if (count[(items.front().first >> shift) & 0xFF] == items.size())
            continue;
        std::size_t at = 0;
        // Turns the counts into the first place for each byte value: counts 2, 0, 3 become 0, 2,
        // 2.
        for (std::size_t &c : count) {
            const std::size_t n = c;
            c = at;
            at += n;
        }
        for (const auto &item : items)
            spare[count[(item.first >> shift) & 0xFF]++] = item;
        items.swap(spare);
    }
}

// The text whose exact value decides a tie between two numbers of the same double.
QString exactTextOf(double num)
{
    // -0 passes this test too and comes out as "0", the same text as 0.
    if (std::abs(num) < 1e15 && num == std::floor(num))
        return QString::number(qint64(num));
    return QString::number(num, 'g', 15);
}

// A distinct text, classified once.
struct Entry {
    SortClass cls = Empty;
    double num = 0;
    int index = -1; // Text: among the texts; an inexact Number: among the exact texts
};

// The distinct texts of a column by their UTF-8 bytes: open addressing over one buffer of the
// texts, so that a row's look-up makes nothing and compares one text at most, as a rule.
class BytesTable {
public:
    // The number of slots must stay a power of two, because a hash is brought into range by
    // masking it with the size less one.
    BytesTable() { slots_.assign(1024, Slot{}); }
    // The entry of `bytes`, or nullptr; `hash` as hashOf gives it.
    const Entry *find(const char *bytes, int size, quint64 hash) const
    {
        // A free slot ends the search: entries are not removed one by one, so a text cannot lie
        // beyond a gap. insert() keeps at least half the slots free, so the loop comes to an end.
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot &s = slots_[i];
            if (s.entry < 0)
                return nullptr;
            // Hash and size are compared first, so that the bytes are seldom looked at in vain.
            if (s.hash == hash && s.size == size && std::memcmp(texts_.data() + s.at, bytes, std::size_t(size)) == 0)
                return &entries_[std::size_t(s.entry)];
        }
    }
    // For a text that find() has just failed to give; duplicates are not looked for. The reference
    // returned holds until the next insertion, which may move the entries.
    const Entry &insert(const char *bytes, int size, quint64 hash, const Entry &e)
    {
        // The table stays half full at most: the 513th text turns 1024 slots into 2048.
        if ((entries_.size() + 1) * 2 > slots_.size())
            grow();
        Slot s{hash, texts_.size(), size, int(entries_.size())};
        texts_.append(bytes, std::size_t(size));
        entries_.push_back(e);
        place(s);
        return entries_.back();
    }
    // Mixes eight bytes at a time, then the remaining ones singly, and at the end folds high bits
    // into the low ones, which alone choose the slot. The value depends on the machine's byte
    // order, so it is for use in memory only.
    static quint64 hashOf(const char *bytes, int size)
    {
        quint64 h = 0xcbf29ce484222325ULL ^ quint64(size);
        int i = 0;
        for (; i + 8 <= size; i += 8) {
            quint64 w;
            // Copied rather than read through a pointer, because the bytes need not be aligned.
            std::memcpy(&w, bytes + i, 8);
            h = (h ^ w) * 0x100000001b3ULL;
            h ^= h >> 29;
        }
        for (; i < size; ++i)
            h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ULL;
        h ^= h >> 32;
        h *= 0x9e3779b97f4a7c15ULL;
        return h ^ (h >> 29);
    }

private:
    struct Slot {
        quint64 hash = 0;
        // An offset and not a pointer, since texts_ moves its buffer when it grows.
        std::size_t at = 0;
        int size = 0;
        // -1 marks a free slot.
        int entry = -1;
    };
    std::vector<Slot> slots_;
    std::string texts_;
    std::vector<Entry> entries_;
    void place(const Slot &s)
    {
        std::size_t i = s.hash & (slots_.size() - 1);
        while (slots_[i].entry >= 0)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = s;
    }
    // A wider mask gives the slots other places, so each used one is placed again by its stored
    // hash. Texts and entries stay where they are, and the indexes in the slots remain right.
    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2, Slot{});
        old.swap(slots_);
        for (const Slot &s : old)
            if (s.entry >= 0)
                place(s);
    }
};
} // namespace

// What one part gathers. Numbers and moments are kept as values with their rows; a text is kept
// once, and its rows refer to it by index. Ranks are made only in merged(), when all values are
// known.
struct RankBuilder::Impl {
    int rows = 0;
    // Numbers and moments: (ordered bits, index into `valued`).
    struct Valued {
        double num;
        int row;
        int exactText; // -1, or the text that gives its exact value
    };
    std::vector<Valued> numbers, moments;
    QStringList exactTexts;
    // For each row the index of its text in `texts`; -1 for a row that has none.
    std::vector<int> textOfRow;
    QStringList texts;
    // Strings from variants are looked up here, raw cells by their bytes in byBytes. A text met
    // both ways stands in `texts` twice, which does no harm: equal sort keys give one rank.
    QHash<QString, Entry> byText;
    BytesTable byBytes;
    // Made by prepare(): each text's hash, which tells the thread that ranks it among others.
    bool prepared = false;
    std::vector<size_t> hashes;

    // Widens the part to include `row`. Rows passed over get -1 as their text and stay empty
    // unless a value is added for them.
    void counted(int row)
    {
        if (row >= rows) {
            rows = row + 1;
            if (textOfRow.size() < std::size_t(rows))
                textOfRow.resize(std::size_t(rows), -1);
        }
    }

    // Classifies a text on its first appearance and stores it in the list its class needs. Later
    // rows with the same text reuse the entry, so a number is parsed once per distinct text.
    Entry entryFor(const QString &text)
    {
        Entry e;
        if (text.isEmpty())
            return e;
        numbertext::Reading r;
        if (numbertext::read(text, &r)) {
            e.cls = Number;
            e.num = r.value;
            if (r.digits > numbertext::kExactDigits) {
                e.index = int(exactTexts.size());
                exactTexts << text;
            }
            return e;
        }
        e.cls = Text;
        e.index = int(texts.size());
        texts << text;
        return e;
    }

    // An Empty entry records nothing, which leaves the row its kEmptyRank.
    void take(int row, const Entry &e)
    {
        if (e.cls == Number)
            numbers.push_back({e.num, row, e.index});
        else if (e.cls == Text)
            textOfRow[std::size_t(row)] = e.index;
    }

    // A text of only ASCII digits, short enough for a double to hold it exactly, read at once.
    template <typename Ch>
    static bool plainDigits(const Ch *s, qsizetype n, double &num)
    {
        if (n < 1 || n > numbertext::kExactDigits)
            return false;
        qint64 v = 0;
        for (qsizetype i = 0; i < n; ++i) {
            // A byte of a UTF-8 sequence, negative where char is signed, becomes a large unsigned
            // value and fails the test for digits.
            const unsigned c = unsigned(s[i]);
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        num = double(v);
        return true;
    }

    void addNumber(int row, double num, bool exact, const QString &text)
    {
        int t = -1;
        if (!exact) {
            t = int(exactTexts.size());
            exactTexts << text;
        }
        numbers.push_back({num, row, t});
    }

    static int rankNumbers(std::vector<Valued> &items, const QStringList &exactTexts, std::vector<int> &rank, int next);
};

RankBuilder::RankBuilder(int rows) : d(new Impl)
{
    // For 0 rows this passes -1 and changes nothing; add() then widens the part row by row.
    d->counted(rows - 1);
}

RankBuilder::~RankBuilder() { delete d; }

void RankBuilder::reserve(int rows)
{
    d->textOfRow.reserve(std::size_t(std::max(rows, 0)));
    // Only a first guess: the list grows by itself when more than a quarter of the rows hold
    // numbers.
    d->numbers.reserve(std::size_t(std::max(rows, 0)) / 4);
}

// Strings take the short ways first: plain digits need no look-up, and a string seen before is not
// classified again. Other types go through classify().
void RankBuilder::add(int row, const QVariant &value)
{
    d->counted(row);
    if (value.typeId() == QMetaType::QString && !value.isNull()) {
        const QString &s = *static_cast<const QString *>(value.constData());
        double num = 0;
        if (Impl::plainDigits(s.utf16(), s.size(), num)) {
            d->numbers.push_back({num, row, -1});
            return;
        }
        auto it = d->byText.constFind(s);
        if (it == d->byText.cend())
            it = d->byText.insert(s, d->entryFor(s));
        d->take(row, it.value());
        return;
    }
    double num = 0;
    QString text;
    bool exact = true;
    switch (classify(value, num, text, exact)) {
    case Number:
        // The text is made only for an inexact number, where it is needed to break ties.
        d->addNumber(row, num, exact, exact ? QString() : DataSet::textOf(value));
        break;
    case Moment:
        d->moments.push_back({num, row, -1});
        break;
    case Text: {
        auto it = d->byText.constFind(text);
        if (it == d->byText.cend())
            it = d->byText.insert(text, d->entryFor(text));
        d->take(row, it.value());
        break;
    }
    case Empty:
        break;
    }
}

// The form for raw cells. They have no kind for dates or times, so a date stored as text ranks
// among the texts unless it reads as a number.
void RankBuilder::add(int row, const RawCell &cell)
{
    d->counted(row);
    switch (cell.kind) {
    case RawCell::Null:
        return;
    case RawCell::Integer: {
        const double num = double(cell.integer);
        const bool exact = std::abs(num) <= 9007199254740992.0;
        d->addNumber(row, num, exact, exact ? QString() : QString::number(cell.integer));
        return;
    }
    case RawCell::Real:
        d->numbers.push_back({cell.real, row, -1});
        return;
    case RawCell::Text:
    case RawCell::Blob: {
        double num = 0;
        if (Impl::plainDigits(cell.bytes, cell.size, num)) {
            d->numbers.push_back({num, row, -1});
            return;
        }
        // The look-up works on the bytes, so a repeated text costs no QString; only a new one is
        // decoded, for entryFor.
        const quint64 hash = BytesTable::hashOf(cell.bytes, cell.size);
        const Entry *e = d->byBytes.find(cell.bytes, cell.size, hash);
        if (!e)
            e = &d->byBytes.insert(cell.bytes, cell.size, hash, d->entryFor(QString::fromUtf8(cell.bytes, cell.size)));
        d->take(row, *e);
        return;
    }
    }
}

// Gives the rows of `items` ranks from `next` upwards and returns the first rank left free. Rows
// of equal value share a rank, and ranks follow each other without gaps.
int RankBuilder::Impl::rankNumbers(std::vector<Valued> &items, const QStringList &exactTexts, std::vector<int> &rank, int next)
{
    std::vector<std::pair<quint64, int>> keyed(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keyed[i] = {orderedBits(items[i].num), int(i)};
    radixSort(keyed);
    const auto textOf = [&](const Valued &v) { return v.exactText >= 0 ? exactTexts.at(v.exactText) : exactTextOf(v.num); };
    std::size_t i = 0;
    while (i < keyed.size()) {
        // A run of equal doubles (0 and -0 alike); with an inexact member its exact values decide.
        std::size_t j = i + 1;
        bool inexact = items[std::size_t(keyed[i].second)].exactText >= 0;
        // The doubles are compared, not their keys, because 0 and -0 have different keys and must
        // still fall into one run.
        while (j < keyed.size() && items[std::size_t(keyed[j].second)].num == items[std::size_t(keyed[i].second)].num) {
            inexact = inexact || items[std::size_t(keyed[j].second)].exactText >= 0;
            ++j;
        }
        if (!inexact) {
            for (std::size_t k = i; k < j; ++k)
                rank[std::size_t(items[std::size_t(keyed[k].second)].row)] = next;
            ++next;
        } else {
            // For example, 12345678901234567890 and 12345678901234567891 read as one double; their
            // texts are put in order here and get `next` and `next` + 1. Exact members of the run
            // take part with a text made from their double.
            std::vector<std::pair<QString, int>> run;
            for (std::size_t k = i; k < j; ++k)
                run.push_back({textOf(items[std::size_t(keyed[k].second)]), items[std::size_t(keyed[k].second)].row});
            std::sort(run.begin(), run.end(), [](const auto &a, const auto &b) { return numbertext::compare(a.first, b.first) < 0; });
            for (std::size_t k = 0; k < run.size(); ++k) {
                if (k > 0 && numbertext::compare(run[k - 1].first, run[k].first) != 0)
                    ++next;
                rank[std::size_t(run[k].second)] = next;
            }
            ++next;
        }
        i = j;
    }
    return next;
}

// Ends the adding: the look-up tables are dropped, and a text added later would have no hash and
// so no class. A second call does nothing, which lets merged() call it for every part.
void RankBuilder::prepare()
{
    if (d->prepared)
        return;
    d->prepared = true;
    d->hashes.reserve(std::size_t(d->texts.size()));
    for (const QString &t : std::as_const(d->texts))
        d->hashes.push_back(qHash(t));
    d->byText.clear();
    d->byBytes = BytesTable();
}

namespace {
// The distinct texts of every part whose hashes fall to one thread: their sort keys and order.
struct TextClass {
    QHash<QString, int> index;
    QStringList texts;
    std::vector<QCollatorSortKey> keys;
    std::vector<int> order; // the texts in the keys' order
    // By index of the text; filled once the classes have been merged.
    std::vector<int> rank;
};
} // namespace

// Uses up what was gathered, as merged() does, so it gives the ranks once.
std::vector<int> RankBuilder::finish() { return merged({this}); }

// Ranks the rows of all parts as one table, the rows numbered through in the order of `parts`. The
// builders are emptied on the way, but their row counts must last to the end, as the offsets are
// computed from them.
std::vector<int> RankBuilder::merged(const std::vector<RankBuilder *> &parts)
{
    std::size_t total = 0;
    for (const RankBuilder *p : parts)
        total += std::size_t(p->d->rows);
    // A row that gets neither a number, a moment nor a text keeps this value.
    std::vector<int> rank(total, kEmptyRank);
    // Numbers and moments: every part's, their rows counted from the first part's first.
    std::vector<Impl::Valued> numbers, moments;
    QStringList exactTexts;
    if (parts.size() == 1) {
        numbers.swap(parts.front()->d->numbers);
        moments.swap(parts.front()->d->moments);
        exactTexts.swap(parts.front()->d->exactTexts);
    } else {
        std::size_t n = 0, m = 0;
        for (const RankBuilder *p : parts) {
            n += p->d->numbers.size();
            m += p->d->moments.size();
        }
        numbers.reserve(n);
        moments.reserve(m);
        int offset = 0;
        for (RankBuilder *p : parts) {
            // Indexes of exact texts move up by the texts of the earlier parts: after a part with
            // three, the next part's text 0 becomes 3.
            const int texts = int(exactTexts.size());
            for (const Impl::Valued &v : p->d->numbers)
                numbers.push_back({v.num, v.row + offset, v.exactText >= 0 ? v.exactText + texts : -1});
            for (const Impl::Valued &v : p->d->moments)
                moments.push_back({v.num, v.row + offset, -1});
            exactTexts += p->d->exactTexts;
            std::vector<Impl::Valued>().swap(p->d->numbers);
            std::vector<Impl::Valued>().swap(p->d->moments);
            offset += p->d->rows;
        }
    }
    int next = Impl::rankNumbers(numbers, exactTexts, rank, 0);
    // Each class goes on from the first rank the one before left free, which is what keeps
    // numbers, moments and texts apart.
    next = Impl::rankNumbers(moments, exactTexts, rank, next);
    // The texts: the distinct ones of every part, shared out among threads by their hashes, each
    // thread making the sort keys of its share and ordering them; then the shares merged, equal keys
    // sharing a rank.
    for (RankBuilder *p : parts)
        p->prepare();
    const int classes = int(parts.size());
    std::vector<TextClass> cls(static_cast<std::size_t>(classes));
    std::vector<std::vector<std::pair<int, int>>> place(parts.size()); // a part's text: class, index
    for (std::size_t k = 0; k < parts.size(); ++k)
        place[k].resize(std::size_t(parts[k]->d->texts.size()));
    workers::run(classes, [&](int c) {
        TextClass &mine = cls[std::size_t(c)];
        // The texts of a single part need no sharing out, so they are taken over as they stand and
        // each keeps its index.
        if (classes == 1) {
            mine.texts.swap(parts.front()->d->texts);
            for (int e = 0; e < int(mine.texts.size()); ++e)
                place[0][std::size_t(e)] = {0, e};
        } else {
            for (std::size_t k = 0; k < parts.size(); ++k) {
                const Impl &p = *parts[k]->d;
                for (std::size_t e = 0; e < p.hashes.size(); ++e) {
                    // Equal texts have equal hashes and so meet in one class, whichever parts they
                    // come from. Each element of `place` is likewise written by one thread only,
                    // which is why no lock is needed.
                    if (p.hashes[e] % std::size_t(classes) != std::size_t(c))
                        continue;
                    const QString &text = p.texts.at(qsizetype(e));
                    auto it = mine.index.constFind(text);
                    if (it == mine.index.cend()) {
                        it = mine.index.insert(text, int(mine.texts.size()));
                        mine.texts << text;
                    }
                    place[k][e] = {c, it.value()};
                }
            }
            mine.index.clear();
        }
        // A collator of this work's own: one is not to be used by two threads at once.
        const QCollator collator = newPinyinCollator();
        mine.keys.reserve(std::size_t(mine.texts.size()));
        for (const QString &t : std::as_const(mine.texts))
            mine.keys.push_back(collator.sortKey(t));
        // The keys take the place of the texts from here on.
        QStringList().swap(mine.texts);
        mine.order.resize(mine.keys.size());
        for (std::size_t i = 0; i < mine.order.size(); ++i)
            mine.order[i] = int(i);
        const std::vector<QCollatorSortKey> &keys = mine.keys;
        std::sort(mine.order.begin(), mine.order.end(),
                  [&](int a, int b) { return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0; });
        mine.rank.resize(mine.keys.size());
    });
    // The classes' texts in order, merged two lists at a time, the merges of a round at once.
    struct Ref {
        // Points into the keys of a class, so those vectors must not change until the ranks are
        // given out.
        const QCollatorSortKey *key;
        int cls, text;
    };
    std::vector<std::vector<Ref>> lists(cls.size());
    for (std::size_t c = 0; c < cls.size(); ++c) {
        lists[c].reserve(cls[c].order.size());
        for (const int t : cls[c].order)
            lists[c].push_back({&cls[c].keys[std::size_t(t)], int(c), t});
    }
    const auto before = [](const Ref &a, const Ref &b) { return a.key->compare(*b.key) < 0; };
    while (lists.size() > 1) {
        // Rounded up, so that an odd list is carried into the next round: five lists become three,
        // then two, then one.
        std::vector<std::vector<Ref>> merged((lists.size() + 1) / 2);
        workers::run(int(merged.size()), [&](int m) {
            const std::size_t a = std::size_t(m) * 2, b = a + 1;
            if (b >= lists.size()) {
                merged[std::size_t(m)].swap(lists[a]);
                return;
            }
            // std::merge writes over existing elements, so the list must have its full size
            // beforehand.
            merged[std::size_t(m)].resize(lists[a].size() + lists[b].size());
            std::merge(lists[a].begin(), lists[a].end(), lists[b].begin(), lists[b].end(), merged[std::size_t(m)].begin(), before);
            std::vector<Ref>().swap(lists[a]);
            std::vector<Ref>().swap(lists[b]);
        });
        lists.swap(merged);
    }
    if (!lists.empty()) {
        const std::vector<Ref> &all = lists.front();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The first text takes `next` as the moments left it. Texts that the collator holds
            // equal, such as those differing only in case, share a rank.
            if (i > 0 && all[i - 1].key->compare(*all[i].key) != 0)
                ++next;
            cls[std::size_t(all[i].cls)].rank[std::size_t(all[i].text)] = next;
        }
    }
    // The first row of each part in the result: parts of 3, 2 and 4 rows begin at 0, 3 and 5.
    std::vector<std::size_t> offsets(parts.size(), 0);
    for (std::size_t k = 1; k < parts.size(); ++k)
        offsets[k] = offsets[k - 1] + std::size_t(parts[k - 1]->d->rows);
    workers::run(classes, [&](int k) {
        const Impl &p = *parts[std::size_t(k)]->d;
        const std::vector<std::pair<int, int>> &places = place[std::size_t(k)];
        // Each thread writes only the stretch of its own part and just reads the ranks of the
        // classes.
        int *out = rank.data() + offsets[std::size_t(k)];
        for (std::size_t r = 0; r < std::size_t(p.rows); ++r) {
            const int t = p.textOfRow[r];
            // Two steps: the row's text gives a class and an index there, and these give the rank.
            if (t >= 0)
                out[r] = cls[std::size_t(places[std::size_t(t)].first)].rank[std::size_t(places[std::size_t(t)].second)];
        }
        // What the part kept goes here, on many threads, rather than with the builder.
        Impl &used = *parts[std::size_t(k)]->d;
        // `p` and `places` refer to these same lists, so they can be emptied only after the loop.
        std::vector<int>().swap(used.textOfRow);
        QStringList().swap(used.texts);
        std::vector<size_t>().swap(used.hashes);
        std::vector<std::pair<int, int>>().swap(place[std::size_t(k)]);
    });
    return rank;
}

// ---- a pass in parts ----

ViewPass::ViewPass(bool ranking, int findFrom, int findColumns, int expectedRows, int bytesPerRow)
    : ranking_(ranking), findFrom_(findFrom), findColumns_(findColumns), expected_(expectedRows),
      bytesPerRow_(std::max(bytesPerRow, 1))
{
}

ViewPass::~ViewPass() = default;

// Drops what an earlier pass left and sets up at least one part. It must run before row(), which
// indexes the parts without a check.
void ViewPass::begin(int parts)
{
    parts_.clear();
    parts_.resize(std::size_t(std::max(1, parts)));
    // Parts of row id ranges hold about as many rows each; room for twice as many (pages never
    // touched cost no memory), the texts' with a margin over the bytes expected.
    const int n = int(parts_.size());
    // With 100000 rows expected in 4 parts, each gets room for 51024; the total expected is the
    // upper limit.
    const int each = n == 1 ? expected_ : std::min(expected_, expected_ / n * 2 + 1024);
    for (Part &p : parts_) {
        if (ranking_) {
            p.ranks = std::make_unique<RankBuilder>(0);
            p.ranks->reserve(each);
        }
        if (findColumns_ > 0)
            p.texts.reserve(each, std::size_t(each) * std::size_t(bytesPerRow_) * (n == 1 ? 1 : 3) / 2);
    }
}

// Adds the next row of a part: the first value is ranked, and the find columns make up the find
// text. The row's number is the count so far, so the rows of a part must come in order. Only this
// part's own data is written.
void ViewPass::row(int part, const RawCell *values)
{
    Part &p = parts_[std::size_t(part)];
    if (ranking_)
        p.ranks->add(p.rows, values[0]);
    if (findColumns_ > 0) {
        for (int i = 0; i < findColumns_; ++i)
            appendFolded(p.texts.text(), values[findFrom_ + i]);
        p.texts.endRow();
    }
    ++p.rows;
}

// To be called after the last row of the part, since the builder takes no more values once it is
// prepared.
void ViewPass::endPart(int part)
{
    Part &p = parts_[std::size_t(part)];
    if (ranking_)
        p.ranks->prepare();
    if (findColumns_ > 0 && parts_.size() == 1)
        p.texts.shrink(); // parts are joined into a buffer of their exact size instead
}

int ViewPass::rows() const
{
    int n = 0;
    for (const Part &p : parts_)
        n += p.rows;
    return n;
}

// Needs a pass begun with ranking, as only then do the parts have builders. They are released
// here, so the ranks can be fetched once per pass.
std::vector<int> ViewPass::ranks()
{
    std::vector<RankBuilder *> builders;
    for (Part &p : parts_)
        builders.push_back(p.ranks.get());
    std::vector<int> all = RankBuilder::merged(builders);
    for (Part &p : parts_)
        p.ranks.reset();
    return all;
}

// Moves the texts out of the parts, so these too can be fetched once per pass. Row numbers agree
// with those of ranks(), because both join the parts in the same order.
FindTexts ViewPass::texts()
{
    std::vector<FindTexts> texts;
    for (Part &p : parts_)
        texts.push_back(std::move(p.texts));
    return FindTexts::joined(texts);
}

// A counting sort: it compares no rows with each other, and rows of equal rank keep their order in
// both directions.
std::vector<int> rowsByRank(const std::vector<int> &ranks, bool descending)
{
    // Stays -1 when every row is empty; `starts` then has a single element, the one for the empty
    // rows.
    int top = -1;
    for (int r : ranks)
        if (r != kEmptyRank)
            top = std::max(top, r);
    // starts[k]: where the rows of rank k begin; the empty ones after every other.
    std::vector<std::size_t> starts(std::size_t(top + 2), 0);
    for (int r : ranks)
        ++starts[r == kEmptyRank ? std::size_t(top + 1) : std::size_t(r)];
    std::size_t at = 0;
    const auto place = [&](std::size_t k) {
        const std::size_t n = starts[k];
        starts[k] = at;
        at += n;
    };
    // Only the order in which the ranks are given their places differs; the empty rows come last
    // either way.
    if (descending)
        for (int k = top; k >= 0; --k)
            place(std::size_t(k));
    else
        for (int k = 0; k <= top; ++k)
            place(std::size_t(k));
    place(std::size_t(top + 1));
    std::vector<int> rows(ranks.size());
    // Ranks 1, 0, empty, 1 give the rows 1, 0, 3, 2 ascending and 0, 3, 1, 2 descending. Each
    // placing moves the start of its rank on by one.
    for (std::size_t i = 0; i < ranks.size(); ++i)
        rows[starts[ranks[i] == kEmptyRank ? std::size_t(top + 1) : std::size_t(ranks[i])]++] = int(i);
    return rows;
}

} // namespace viewindex
