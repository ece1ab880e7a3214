#pragma once
// The main window's card cache: up to 5000 card holders in card-number order after a full
// load, each with the texts the main window shows for a card without asking the database.

#include <QString>
#include <array>

class StationDb;

struct CardRec {
    QString card_number, staff_number, name, user1, user2, spare1;
};

// The cache as the card holder editors keep it in step after they store or delete a holder;
// published by the card lists' installer (see core/TypedServices.h).
struct ICardCache {
    static constexpr const char *ServiceName = "ICardCache";
    virtual ~ICardCache() = default;
    // As TCardCache::BuildCardList.
    virtual void BuildCardList(const QString &selector) = 0;
};

class TCardCache {
public:
    static constexpr int Capacity = 5000;

    explicit TCardCache(StationDb &db) : db_(db) {}

    // "_ALL_" reloads the cache; a card number refreshes its entry, or adds it when the card
    // holder exists and there is room.
    void BuildCardList(const QString &selector);

    int Count() const { return count_; }
    const CardRec &At(int i) const { return cache_.at(size_t(i)); }
    // Index of the entry of that card number among those in use, or -1.
    int IndexOf(const QString &card) const;

private:
    StationDb &db_;
    std::array<CardRec, Capacity> cache_;
    int count_ = 0;
};
