#pragma once
// The operators of the station (table sysopr, or IntSysOp locally with first and last names
// apart): the list, saving with its checks, deleting with its checks, and operator photos
// kept in table ImgSysU.

#include <QList>
#include <QString>
#include <QStringList>

class StationDb;

struct TOperatorRow {
    QString UserID, Name, Password; // the password as typed (decoded on the server)
    QString FileName;               // photo file in the program folder's "photo/"
    QString Priority;               // priority level tag
    QString Group;                  // departmental access group (server: column Photo)
    QString FirstName, LastName;    // local tables with FirstLastNames
};

class TSysUsers {
public:
    explicit TSysUsers(StationDb &db);

    // "IntSysOp" locally with FirstLastNames on, else "sysopr".
    QString TableName() const;
    // The operators ordered by user ID.
    QList<TOperatorRow> Rows();
    // The priority levels and the departmental access groups to choose from.
    QStringList PriorityLevels();
    QStringList AccessGroups();

    // NotOneLine: the user ID or a name holds a line break or another control character.
    enum class SaveResult { Saved, PasswordRule, NotOneLine, LastAdministrator, AlreadyDefined, Failed };
    // Saves a new operator (adding) or the changes of an existing one; every refusal is told
    // to the operator in the dialog's words. Blanks around a name are dropped.
    SaveResult Save(const TOperatorRow &typed, bool adding);
    enum class DeleteResult { Deleted, InUse, LastAdministrator, Declined, Failed };
    DeleteResult Delete(const QString &userId);

private:
    bool server() const;
    bool lastAdministrator(const QString &userId, const QString &word);
    void linkAttendanceOperator(const TOperatorRow &row);
    StationDb &db_;
};

// Operator photos in the database: the picture file stored as blob Img of the user's ImgSysU
// row (kind "S"; other kinds do nothing and answer false).
bool LoadBlobFromFile(StationDb &db, const QString &kind, const QString &key, const QString &fileName);
// Writes the blob of the user's row to fileName; false without a row or with an empty blob.
bool SaveBlobToFile(StationDb &db, const QString &kind, const QString &key, const QString &fileName);
