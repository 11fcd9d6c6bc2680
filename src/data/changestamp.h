// A mark of how far the database had come: two marks that are equal tell that nothing was written
// to it in between, by this connection or by any other.
#pragma once
#include <QtGlobal>

struct ChangeStamp {
    qint64 own = -1;    // rows this connection has written so far
    qint64 others = -1; // the count of transactions other connections have committed, as seen here
    // Whether the backend can tell; on a server it cannot, and no two marks are equal.
    bool known() const { return own >= 0 && others >= 0; }
    friend bool operator==(const ChangeStamp &a, const ChangeStamp &b)
    {
        return a.known() && b.known() && a.own == b.own && a.others == b.others;
    }
    friend bool operator!=(const ChangeStamp &a, const ChangeStamp &b) { return !(a == b); }
};
