// What a grid's sort and find look at, kept compact: the find's folded texts of every row in one
// buffer, and the sort's rank of every row of a column.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QCollator;

namespace viewindex {

// The order texts sort in: pinyin for Chinese, case-insensitive, digits by their numbers. For the
// thread of the user interface; ranks made on other threads use collators of their own.
const QCollator &pinyinCollator();

// Classes of values in sort order: numbers (texts that read as numbers among them), then dates
// and times, then texts, then empties.
enum SortClass : unsigned char { Number, Moment, Text, Empty };

// A value's class and its place among its class: `num` for numbers and moments, `text` for texts.
// `exact` is false for a number that its double may not tell apart from another one (a text of more
// digits than a double holds, a whole number beyond 2^53): such ties are settled by the texts'
// exact values (numbertext::compare).
SortClass classify(const QVariant &v, double &num, QString &text, bool &exact);

// A value as a pass over the database's result gives it, without a QVariant made for it. The
// bytes of a text or a blob stay valid only while the value is looked at.
struct RawCell {
    enum Kind : unsigned char { Null, Integer, Real, Text, Blob };
    Kind kind = Null;
    qint64 integer = 0;
    double real = 0;
    const char *bytes = nullptr;
    int size = 0;
};

// Appends the find's form of a value (DataSet::textOf, then DataSet::foldForFind) as UTF-8.
// Letters, digits and signs of ASCII, full-width forms, CJK ideographs and punctuation are folded
// byte by byte; a text with any other character goes through QString's case folding.
void appendFolded(std::string &out, const RawCell &cell);
void appendFolded(std::string &out, const QVariant &value);
void appendFoldedUtf8(std::string &out, const char *bytes, qsizetype size);

// The folded find texts of a result's rows, row after row in one buffer: each row's texts joined
// (the folding leaves out the separator between fields, as it leaves out every control character),
// a row ended by a line feed that no folded text or needle holds, so a match never spans rows.
class FindTexts {
public:
    void clear();
    int rows() const { return int(starts_.size()) - 1; }
    // Rows are added in order: the texts of a row's fields appended to text(), then endRow().
    std::string &text() { return bytes_; }
    void endRow();
    void reserve(int rows, std::size_t bytes);
    void shrink();
    // The texts of `parts` one after the other, each part emptied as it is taken.
    static FindTexts joined(std::vector<FindTexts> &parts);
    std::size_t memory() const { return bytes_.capacity() + starts_.capacity() * sizeof(std::size_t); }

    // Whether row `row`'s text holds `needle` (folded, UTF-8; an empty one is held by every row).
    bool contains(int row, const QByteArray &needle) const;
    // One flag a row: whether its text holds `needle`, from one pass over the buffer.
    std::vector<char> rowsHolding(const QByteArray &needle) const;

    // A row added, changed or removed in the result, its text given without the line feed.
    void insertRow(int row, const std::string &text);
    void replaceRow(int row, const std::string &text);
    void removeRow(int row);

private:
    std::string bytes_;
    std::vector<std::size_t> starts_{0}; // row r: [starts_[r], starts_[r + 1] - 1), then '\n'
};

// The sort's ranks of one column: each row's place among the column's values, equal values
// sharing it, kEmpty for empty values and NULLs. Built from every row's value in order (one of the
// add calls a row, rows numbered from 0), then finish() gives the ranks. The rows may be built in
// parts, each part by a builder of its own on a thread of its own: merged() then gives the ranks
// of the parts' rows one part after the other, the same as one builder of every row gives.
constexpr int kEmptyRank = 0x7fffffff;

class RankBuilder {
public:
    explicit RankBuilder(int rows = 0); // rows: how many are expected
    ~RankBuilder();
    RankBuilder(const RankBuilder &) = delete;
    RankBuilder &operator=(const RankBuilder &) = delete;
    void reserve(int rows); // room for this many rows' values
    void add(int row, const QVariant &value);
    void add(int row, const RawCell &cell);
    // Makes the sort keys of the texts added (on the thread that calls it): what merged() and
    // finish() would make otherwise. No row is added after it.
    void prepare();
    std::vector<int> finish();
    static std::vector<int> merged(const std::vector<RankBuilder *> &parts);

private:
    struct Impl;
    Impl *d;
};

// What a pass over some columns of a result makes of their values, the pass reading its rows in
// parts, each part on a thread of its own.
class PassSink {
public:
    virtual ~PassSink() = default;
    // A pass begins with its rows in `parts` parts, in the result's order, each part's rows
    // numbered from 0. A pass may begin again (one that was given up): what the one before gave is
    // dropped.
    virtual void begin(int parts) = 0;
    // A row of a part, a value for each column asked. A part's rows come from one thread in their
    // order, different parts' at the same time.
    virtual void row(int part, const RawCell *values) = 0;
    // A part has given its last row; called on the part's thread.
    virtual void endPart(int part) = 0;
};

// The sort's ranks of the first column a pass reads (when `ranking`), and the find's texts of
// `findColumns` columns from column `findFrom` on, made by each part for its rows. Room for each
// part's rows is made before the parts begin, on the calling thread, from the rows expected and
// the bytes a row's find texts are expected to take, so that memory the parts let go is not left
// with other threads' heaps.
class ViewPass : public PassSink {
public:
    ViewPass(bool ranking, int findFrom, int findColumns, int expectedRows, int bytesPerRow = 24);
    ~ViewPass() override;
    void begin(int parts) override;
    void row(int part, const RawCell *values) override;
    void endPart(int part) override;
    int rows() const; // the rows given, every part's
    // Every row's, one part after the other: the ranks, the find's texts.
    std::vector<int> ranks();
    FindTexts texts();

private:
    struct alignas(64) Part { // a cache line of its own: parts are built at the same time
        int rows = 0;
        std::unique_ptr<RankBuilder> ranks;
        FindTexts texts;
    };
    bool ranking_;
    int findFrom_, findColumns_, expected_, bytesPerRow_;
    std::vector<Part> parts_;
};

// Every row 0..ranks.size()-1 ordered by rank (ascending, or descending with the empty ones still
// last), ties in row order: a counting sort over the ranks.
std::vector<int> rowsByRank(const std::vector<int> &ranks, bool descending);

} // namespace viewindex
