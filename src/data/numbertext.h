// Numbers held as text: most columns of the registers are varchar, and amounts, counts and scores
// live in them as texts. What reads as a number, its value, the exact order of two such texts, and
// whether a spreadsheet's number cell would show one as it stands.
#pragma once
#include <QStringView>

namespace numbertext {

// What a text that reads as a number holds.
struct Reading {
    double value = 0;
    int digits = 0;    // digits written from the first non-zero one on ("0.050": 2), the sign's zeros aside
    int decimals = 0;  // digits after the decimal point
    bool plus = false; // written with a leading "+"
};

// Whether `text` reads as a decimal number: blanks around it, an optional sign, digits with at most
// one decimal point and at least one digit ("-3", "1.25", ".5", "3.", "0500", "+8"). Exponents,
// group separators and full-width digits do not: "1e3" is a code, not a thousand.
bool read(QStringView text, Reading *reading = nullptr);

// The order of two texts that read as numbers, by their exact values whatever their length:
// <0, 0, >0. Texts that do not read as numbers compare as 0.
int compare(QStringView a, QStringView b);

// A double tells apart every two values of at most this many digits; longer ones are compared
// as texts by compare().
constexpr int kExactDigits = 15;

// Whether a number cell shows `text` as it stands when its format keeps `decimals` places: a
// number with no blanks, no "+", no leading zeros ("0500"; "0.5" is fine), no "-0", a digit on both
// sides of a decimal point, and no more digits than a spreadsheet keeps (ID numbers are texts).
bool showsAsNumberCell(QStringView text, double *value = nullptr, int *decimals = nullptr);

} // namespace numbertext
