#pragma once
// The built-in record names in the current language. All empty while no translation of
// the reserved words is loaded; an empty RSAccAll means none is.

#include <QString>

inline QString RSAccAll;   // "Acc All"
inline QString RSNoAcc;    // "No Acc"
inline QString RSFreeAcc;  // "Free Acc"
inline QString RSNoEntry;  // "No Entry"
inline QString RSFree;     // "Free"
inline QString RSAll;      // "All"
inline QString RSGroundFloor; // "Ground Floor"

// Whether translations of the reserved words are loaded.
inline bool ReservedWordsTranslated() { return !RSAccAll.isEmpty(); }
