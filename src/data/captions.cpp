// What a clerk calls the tables and their records.
#include "data/captions.h"
#include <QHash>
#include <QRegularExpression>

namespace captions {
namespace {
// Turns database names and database error texts into the Chinese sentences a clerk reads. One
// static table maps a table's name to its caption and naming columns, and a smaller one maps
// column names. A name in neither comes back unchanged, and a table not listed has no naming
// columns. duplicateRefusal and referenceRefusal match the database's message against one pattern
// per database and pass the captured names through those tables. When nothing matches they fall
// back to general wording, so an unfamiliar message still gives a usable sentence. Nothing here
// queries the database; the results rest only on the English wording of its messages.
struct Caption {
    QString caption;
    QStringList naming;
};

const QHash<QString, Caption> &known()
{
    // Built on the first call and kept for the life of the program, so the iterators taken from it
    // by tableCaption and namingColumns stay valid. Lookup is by exact name, letter case included.
    static const QHash<QString, Caption> table{
        {QStringLiteral("admin"), {QStringLiteral("用户"), {QStringLiteral("admin")}}},
        {QStringLiteral("部门"), {QStringLiteral("部门"), {QStringLiteral("名称")}}},
        {QStringLiteral("教练"), {QStringLiteral("教练"), {QStringLiteral("名称")}}},
        {QStringLiteral("等级"), {QStringLiteral("等级"), {QStringLiteral("名称")}}},
        {QStringLiteral("车辆"), {QStringLiteral("车辆"), {QStringLiteral("nj")}}},
        {QStringLiteral("受训人员信息"), {QStringLiteral("学员"), {QStringLiteral("xh"), QStringLiteral("xm")}}},
        {QStringLiteral("sskxx"), {QStringLiteral("宿舍"), {QStringLiteral("sslh"), QStringLiteral("ssh")}}},
        {QStringLiteral("zs"), {QStringLiteral("住宿分配"), {QStringLiteral("xh")}}},
        {QStringLiteral("tab2"), {QStringLiteral("宿舍奖罚"), {QStringLiteral("ssh")}}},
        {QStringLiteral("条例表"), {QStringLiteral("条例"), {QStringLiteral("管理制度条例")}}},
        {QStringLiteral("内务信息表"), {QStringLiteral("内务评定"), {QStringLiteral("学号")}}},
        {QStringLiteral("违章情况表"), {QStringLiteral("违章情况"), {QStringLiteral("学号")}}},
        {QStringLiteral("成绩"), {QStringLiteral("成绩"), {QStringLiteral("名称")}}},
        {QStringLiteral("考试记录"), {QStringLiteral("考试记录"), {QStringLiteral("学号")}}},
        {QStringLiteral("学时记录"), {QStringLiteral("学时记录"), {QStringLiteral("学号")}}},
        {QStringLiteral("车辆年检保险"), {QStringLiteral("车辆年检与保险"), {QStringLiteral("车牌")}}},
    };
    return table;
}
} // namespace

QString tableCaption(const QString &table)
{
    const auto found = known().constFind(table);
    return found == known().constEnd() ? table : found->caption;
}

QStringList namingColumns(const QString &table)
{
    const auto found = known().constFind(table);
    return found == known().constEnd() ? QStringList() : found->naming;
}

namespace {
QString columnCaption(const QString &column)
{
    static const QHash<QString, QString> known{
        {QStringLiteral("xh"), QStringLiteral("学号")}, {QStringLiteral("xm"), QStringLiteral("姓名")},
        {QStringLiteral("admin"), QStringLiteral("用户名")}, {QStringLiteral("nj"), QStringLiteral("车牌号")},
    };
    // An unlisted column is its own caption: xh becomes 学号, while 名称 stays 名称.
    return known.value(column, column);
}
} // namespace

QString duplicateRefusal(const QString &databaseText)
{
    // SQLite: "UNIQUE constraint failed: 部门.名称"; PostgreSQL: "Key (名称)=(培训部) already exists.";
    // SQL Server: "… duplicate key … in object 'dbo.部门' … The duplicate key value is (培训部)."
    static const QRegularExpression sqlite(QStringLiteral("UNIQUE constraint failed: \"?([^\". ,]+)\"?\\.\"?([^\", ]+)"));
    // The value group is greedy up to the last ") already exists", so a value that itself contains
    // a closing bracket is captured whole.
    static const QRegularExpression postgres(QStringLiteral("Key \\(\"?([^\")]+)\"?\\)=\\((.*)\\) already exists"));
    // The optional group drops a schema prefix: 'dbo.部门' yields 部门, the name that tableCaption
    // knows.
    static const QRegularExpression msTable(QStringLiteral("in object '(?:[^'.]+\\.)?([^']+)'"));
    static const QRegularExpression msValue(QStringLiteral("The duplicate key value is \\((.*)\\)"));
    // Each database tells a different part: SQLite the table and column, PostgreSQL the column and
    // value, SQL Server the table and value. Whatever stays empty selects the wording below.
    QString what, value, table;
    QRegularExpressionMatch m = sqlite.match(databaseText);
    if (m.hasMatch()) {
        table = m.captured(1);
        what = columnCaption(m.captured(2));
    } else if ((m = postgres.match(databaseText)).hasMatch()) {
        what = columnCaption(m.captured(1));
        value = m.captured(2);
    } else {
        if ((m = msTable.match(databaseText)).hasMatch())
            table = m.captured(1);
        if ((m = msValue.match(databaseText)).hasMatch())
            value = m.captured(1);
    }
    QString record = table.isEmpty() ? QStringLiteral("记录") : tableCaption(table) + QStringLiteral("记录");
    QString said = QStringLiteral("已有相同的%1").arg(record);
    // With PostgreSQL's "Key (名称)=(培训部) already exists." the column and value are known but no
    // table, giving 已有名称为“培训部”的记录. With SQLite's "部门.名称" it is 已有相同名称的部门记录.
    if (!what.isEmpty() && !value.isEmpty())
        said = QStringLiteral("已有%1为“%2”的%3").arg(what, value, record);
    else if (!what.isEmpty())
        said = QStringLiteral("已有相同%1的%2").arg(what, record);
    else if (!value.isEmpty())
        said = QStringLiteral("已有“%1”的%2").arg(value, record);
    // The arg call applies only to the second literal, not to the joined text, so a percent sign
    // inside the clerk's own value in said is not taken for a placeholder.
    return said + QStringLiteral("，不能重复。这次的修改没有保存：请改用别的%1，或修改已有的那条记录。")
                      .arg(what.isEmpty() ? QStringLiteral("名称或编号") : what);
}

QString referenceRefusal(const QString &databaseText)
{
    // Deleting or renaming a record that others refer to: the referring table is named.
    static const QRegularExpression referred(QStringLiteral(
        "update or delete on table \"([^\"]+)\" violates foreign key constraint \"[^\"]*\" on table \"([^\"]+)\""));
    static const QRegularExpression referredMs(QStringLiteral(
        "conflicted with the REFERENCE constraint \"[^\"]*\"\\. The conflict occurred in database \"[^\"]*\", "
        "table \"(?:[^\".]+\\.)?([^\"]+)\""));
    // Writing a record that refers to one that is not there: the table referred to is named.
    static const QRegularExpression missing(QStringLiteral("is not present in table \"([^\"]+)\""));
    static const QRegularExpression missingMs(QStringLiteral(
        "conflicted with the FOREIGN KEY constraint \"[^\"]*\"\\. The conflict occurred in database \"[^\"]*\", "
        "table \"(?:[^\".]+\\.)?([^\"]+)\""));
    // The patterns run from the most informative to the least: PostgreSQL names both tables, SQL
    // Server only the referring one. The messages for a missing target are tried after these,
    // since they ask the clerk for the opposite remedy.
    QRegularExpressionMatch m = referred.match(databaseText);
    if (m.hasMatch())
        return QStringLiteral("这条%1记录不能删除或修改：%2中还有记录引用它。请先删除或改正%2中的这些记录，再重试。")
            .arg(tableCaption(m.captured(1)), tableCaption(m.captured(2)));
    m = referredMs.match(databaseText);
    if (m.hasMatch())
        return QStringLiteral("这条记录不能删除或修改：%1中还有记录引用它。请先删除或改正%1中的这些记录，再重试。")
            .arg(tableCaption(m.captured(1)));
    m = missing.match(databaseText);
    if (!m.hasMatch())
        m = missingMs.match(databaseText);
    if (m.hasMatch())
        return QStringLiteral("这条记录引用的%1不存在（可能已被删除）。请先在%1中添加它，或改正填写的内容，再重试。")
            .arg(tableCaption(m.captured(1)));
    // Reached when no pattern matched, as with SQLite, whose message names no table. Both possible
    // causes are therefore given.
    return QStringLiteral("记录之间的关联不允许这样修改：仍有其他记录（例如学员的考试或学时记录）引用这条记录，"
                          "或者它引用的记录不存在。请先删除或改正引用它的记录，或改正填写的内容，再重试。");
}

} // namespace captions
