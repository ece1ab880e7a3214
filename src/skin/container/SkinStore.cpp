/*
 * Keeps skin files as named byte blocks in an ordered collection that owns them, and fills a store
 * from the skins compiled in as Qt resources. Items point back to their collection so that a
 * rename can be checked against the others; new items are made by Add, which hands out the id.
 */
#include "skin/container/SkinStore.h"

#include <QFile>

TSkinCollectionItem::TSkinCollectionItem(TSkinCollection *owner, int id)
    : owner_(owner), id_(id), name_(QStringLiteral("SkinItem") + QString::number(id))
{
}

bool TSkinCollectionItem::SetName(const QString &name, QString &error)
{
    if (name == name_) return true;
    if (owner_ && owner_->NameUsed(name, this)) {
        error = QStringLiteral("The name ") + name + QStringLiteral(" is already used.");
        return false;
    }
    name_ = name;
    return true;
}

TSkinCollectionItem &TSkinCollection::Add()
{
    items_.push_back(std::unique_ptr<TSkinCollectionItem>(new TSkinCollectionItem(this, nextId_++)));
    return *items_.back();
}

void TSkinCollection::Delete(int index)
{
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

bool TSkinCollection::NameUsed(const QString &name, const TSkinCollectionItem *except) const
{
    for (const auto &item : items_)
        if (item.get() != except && item->name_ == name) return true;
    return false;
}

void TSkinCollection::Assign(const TSkinCollection &source)
{
    if (&source == this) return;
    items_.clear();
    // Copies get fresh ids from this collection: after ids 0 to 2 the first copy has id 3, while
    // its name is the source's.
    for (const auto &from : source.items_) {
        TSkinCollectionItem &item = Add();
        item.name_ = from->name_;
        item.data_ = from->data_;
    }
}

void FillBuiltInSkins(TSkinStore &store)
{
    // Resources in a static library must be registered by hand before their paths can be opened.
    Q_INIT_RESOURCE(skins);
    TSkinCollection &items = store.Store();
    items.Clear();
    for (int i = 0; i < BuiltInSkinCount; ++i) {
        TSkinCollectionItem &item = items.Add();
        QFile file(QStringLiteral(":/skins/skin%1.skn").arg(i));
        if (file.open(QIODevice::ReadOnly)) item.SetData(file.readAll());
    }
}
