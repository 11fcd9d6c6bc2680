// Money as whole fen: reading an amount typed as yuan, showing one with two decimals, and writing
// it in Chinese capitals as a receipt does. No floating point: a double cannot hold 0.10 exactly.
#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

namespace money {

using Fen = qint64;

// The largest amount a receipt's capitals are written for: 99,999,999.99 yuan.
constexpr Fen kMaxFen = Fen(9'999'999'999);

struct Limits {
    bool negative = false; // amounts below zero are allowed
    bool zero = false;     // zero is allowed
    Fen max = kMaxFen;     // largest amount allowed, in fen (its negative is the smallest)
};

// Reads an amount in yuan: blanks around it, an optional "-", digits with correct thousands
// groups ("1,234.56") and at most two decimals ("12", "12.5", "12.50", ".5"). Full-width digits and
// separators, as a Chinese input method types them, read as their ASCII forms. On refusal returns
// nothing and, with `why`, says why in words that follow the field's name ("不是金额" ...).
std::optional<Fen> parse(const QString &text, const Limits &limits = {}, QString *why = nullptr);

// "12.50", "-0.05", "1234.56"; with `grouped` "1,234.56".
QString format(Fen fen, bool grouped = false);

// The amount in Chinese capitals: 壹万贰仟叁佰肆拾伍元陆角柒分, 壹万零伍元整, 壹佰元整, 零元伍角;
// a negative amount starts with 负. Beyond kMaxFen either way it is empty: no receipt holds that.
QString capitals(Fen fen);

} // namespace money
