#pragma once
// Reading a skin description: every section and key the painters use, with its default,
// into a TSkinDescription, the element pictures taken from the skin's container.

#include "skin/data/QuickIni.h"
#include "skin/data/SkinRecords.h"

#include <algorithm>

class TSkinReader;

// A colour text: up to three runs of decimal digits (red, green, blue), each ended by any
// other character; a run the text ends on counts only as the blue of two before it. Each
// number is taken modulo 256, a missing one is 0.
TSkinColour ParseColour(const QString &text);
// The default for an empty text, else ParseColour.
TSkinColour ReadColour(const QString &text, TSkinColour def);

// The picture of a resource drawn with the program ("TRACK", "TRACKVERT", "DORNALKMENU");
// null for another name.
QImage SkinResourceBitmap(const QString &name);

// The width of a horizontal scroll bar's arrow button, which the combo box strip leaves
// for its button: the classic 16 unless the window side sets its style's own.
int SkinScrollArrowWidth();
void SetSkinScrollArrowWidth(int width);

// The readers of one load: the parsed description and the container its pictures come from.
class TSkinSectionReader {
public:
    // Pictures larger than this (in either direction) are refused as corrupt.
    static constexpr int MaxBitmapSide = 4096;
    // All pictures of one skin together may take this much memory once decoded; a skin
    // that needs more is refused whole (ReadSkinSections throws).
    static constexpr qint64 MaxDecodedBytes = 64ll * 1024 * 1024;
    // Margins, shifts and frame counts are kept within this many pixels either way, so that
    // no sum or product of them can overflow.
    static constexpr qint32 MaxMetric = MaxBitmapSide;
    // A skin gives at most this many caption buttons; further button sections are ignored.
    static constexpr int MaxSysButtons = 32;

    TSkinSectionReader(const TQuickIni &ini, const TSkinReader &reader) : ini_(ini), reader_(reader) {}

    // The whole pass into a fresh description.
    void ReadSkinSections(TSkinDescription &d);

    // The container entry named by the file name part of value (after the last "\" or ":"),
    // when its extension is exactly ".bmp", as a 32-bit picture; null otherwise, and for an
    // entry that is missing, not a BMP picture or too large.
    QImage LoadSkinBitmap(const QString &value) const;
    // Sets colour from prefix R, G and B when all three are 0 or more.
    void ReadRGB(const QString &section, const QString &prefix, TSkinColour &colour) const;
    // The state-frame counts of the elements (after all readers).
    void SetFrameCounts(TSkinDescription &d) const;

private:
    QString Str(const QString &section, const QString &key) const { return ini_.ReadString(section, key, QString()); }
    qint32 Int(const QString &section, const QString &key, qint32 def) const { return ini_.ReadInteger(section, key, def); }
    // A number within [lo, hi]: a value outside is moved to the nearer end.
    qint32 Bounded(const QString &section, const QString &key, qint32 def, qint32 lo, qint32 hi) const
    {
        return std::clamp(Int(section, key, def), lo, hi);
    }
    // A width or height of an element part: 0 to MaxMetric.
    qint32 Extent(const QString &section, const QString &key, qint32 def) const { return Bounded(section, key, def, 0, MaxMetric); }
    // A shift or position: -MaxMetric to MaxMetric.
    qint32 Offset(const QString &section, const QString &key, qint32 def) const
    {
        return Bounded(section, key, def, -MaxMetric, MaxMetric);
    }
    void ReadMarginsAndTrans(TDataSkinObject &e, const QString &section) const;
    void ReadElementFields(TDataSkinObject &e, const QString &section, TSkinColour textColour) const;
    // A new element named after the section, its picture from the key; null when the key
    // gives none.
    template <class T>
    std::unique_ptr<T> NewElement(const QString &section, const QString &pictureKey) const;
    template <class T>
    std::unique_ptr<T> ReadElementRecord(const QString &section) const;
    // Each sets its slot to a new record, or empties it when the section lacks the picture.
    void ReadElement(std::unique_ptr<TDataSkinObject> &slot, const QString &section) const;
    // With a second picture from secondKey when it is given.
    void ReadBorderElement(std::unique_ptr<TDataSkinBorder> &slot, const QString &section, const QString &secondKey) const;
    void ReadBoxLabel(std::unique_ptr<TDataSkinBoxLabel> &slot, const QString &section) const;
    void ReadProgress(std::unique_ptr<TDataSkinBorder> &slot, const QString &section) const;
    void ReadMenuBar(std::unique_ptr<TDataSkinObject> &slot, const QString &section) const;
    void ReadBorders(TSkinDescription &d) const;
    void ReadColours(TSkinDescription &d) const;
    void ReadSysButtons(TSkinDescription &d) const;
    void ReadMdiButtons(TSkinDescription &d, size_t first) const;
    void ReadButtons(TSkinDescription &d) const;
    void ReadTitle(TDataSkinTitle &title, const QString &section) const;

    const TQuickIni &ini_;
    const TSkinReader &reader_;
    QStringList sectionNames_;
    mutable qint64 decodedBytes_ = 0; // what the pictures of this load take so far
    TSkinColour textColour_ = 0x80000012; // the element text colours' default: the button text
};

// Elements whose picture has fewer pixels along its frames than it has frames (or a frame
// count below 1) cannot be cut into frames: the element is dropped, or, for the records a
// skin always has, its picture is.
void RefuseMisframedElements(TSkinDescription &d);
// The combo box strip from the sunken edge and the combo button (both needed).
void BuildComboImages(TSkinDescription &d);
// The sampled base colour of the caption strip, or the button face.
TSkinColour BaseColour(const TSkinDescription &d);
void BuildToolbarGradient(TSkinDescription &d);
// An element from a resource picture: margins 3, no tiling, one frame.
std::unique_ptr<TDataSkinObject> LoadResourceElement(const QString &name);
