#pragma once
// Packed skin containers carried inside the program: a collection of named items, each
// holding the bytes of one skin file. The main form's store holds the ten built-in skins.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class TSkinCollection;

class TSkinCollectionItem {
public:
    const QString &Name() const { return name_; }
    // Renames the item; a name another item of the collection already has is refused with
    // "The name X is already used." in error and the old name stays.
    [[nodiscard]] bool SetName(const QString &name, QString &error);
    int Id() const { return id_; }
    const QByteArray &Data() const { return data_; }
    void SetData(const QByteArray &data) { data_ = data; }
    qint32 DataSize() const { return qint32(data_.size()); }
    QString GetDisplayName() const { return name_; }

private:
    friend class TSkinCollection;
    TSkinCollectionItem(TSkinCollection *owner, int id);
    TSkinCollection *owner_;
    int id_;
    QString name_;
    QByteArray data_;
};

class TSkinCollection {
public:
    TSkinCollection() = default;
    TSkinCollection(const TSkinCollection &) = delete;
    TSkinCollection &operator=(const TSkinCollection &) = delete;

    // A new item named "SkinItem" + its id; ids count up and are never handed out again.
    TSkinCollectionItem &Add();
    void Delete(int index);
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    TSkinCollectionItem &Item(int index) { return *items_[index]; }
    const TSkinCollectionItem &Item(int index) const { return *items_[index]; }
    // Replaces the items by copies of the source's names and bytes.
    void Assign(const TSkinCollection &source);
    bool NameUsed(const QString &name, const TSkinCollectionItem *except) const;

private:
    std::vector<std::unique_ptr<TSkinCollectionItem>> items_;
    int nextId_ = 0;
};

class TSkinStore {
public:
    TSkinCollection &Store() { return store_; }
    const TSkinCollection &Store() const { return store_; }
    // Copies the given collection into the store's own.
    void SetStore(const TSkinCollection &source) { store_.Assign(source); }

private:
    TSkinCollection store_;
};

// The ten skins compiled into the program, in items "SkinItem0" to "SkinItem9". Items
// whose resource is missing stay empty (and then fail the container check when loaded).
constexpr int BuiltInSkinCount = 10;
void FillBuiltInSkins(TSkinStore &store);
