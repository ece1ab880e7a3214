/*
 * Holds one skin for its owner and passes it to the skin manager. A file, a store item or a stored
 * property supplies the packed bytes, LoadSkinData parses them into a separate description and
 * swaps that in only on success, and ApplyLoadedSkin asks the manager to use it. While reading_ is
 * set, changes are only stored; Loaded ends that phase and registers the object, and the
 * destructor unregisters it.
 */
#include "skin/data/SkinData.h"

#include "core/Logger.h"
#include "skin/container/SkinReader.h"
#include "skin/data/QuickIni.h"
#include "skin/data/SkinDescription.h"
#include "skin/data/SkinManagerLink.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QtEndian>

namespace SkinDataUnit {

constexpr int SmallIconSize = 16;

// Cuts the strip into 16-pixel cells and ignores a narrower rest: a strip 70 pixels wide gives
// four cells. A missing picture has width 0 and gives an empty list.
QList<QImage> MenuGlyphs()
{
    const QImage strip = SkinResourceBitmap(QStringLiteral("DORNALKMENU")).convertToFormat(QImage::Format_ARGB32);
    QList<QImage> cells;
    for (int x = 0; x + 16 <= strip.width(); x += 16) {
        // The strip was converted to a format with alpha, so writing 0 makes a white pixel fully
        // transparent.
        QImage cell = strip.copy(x, 0, 16, 16);
        for (int y = 0; y < cell.height(); ++y)
            for (int cx = 0; cx < cell.width(); ++cx)
                if ((cell.pixel(cx, y) & 0xFFFFFF) == 0xFFFFFF) cell.setPixel(cx, y, 0);
        cells.append(cell);
    }
    return cells;
}

} // namespace SkinDataUnit

TSkinControls DefaultSkinControls()
{
    // Sets one bit per kind, 22 in all (0x3FFFFF). The count is taken from xcFastReport, so a kind
    // added after it would be left out until the count is changed.
    TSkinControls all = TSkinControls::FromBits((1u << SkinControlTypeCount) - 1);
    all.Exclude(xcMenuItem);
    all.Exclude(xcFastReport);
    return all;
}

TSkinData::TSkinData(QObject *owner) : QObject(owner)
{
    AppIcon = QImage(SkinDataUnit::SmallIconSize, SkinDataUnit::SmallIconSize, QImage::Format_RGB32);
    AppIcon.fill(SkinColourToRgb(SkinKeyColour));
    MenuImages = SkinDataUnit::MenuGlyphs();
    // Without a GUI application there is no screen to ask, and the maximum sizes stay 0.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            MaxWidth = screen->availableGeometry().width();
            MaxHeight = screen->availableGeometry().height();
        }
}

TSkinData::~TSkinData()
{
    // SkinManager is asked here rather than EnsureSkinManager, so that destruction does not create
    // a manager just to leave it.
    if (registered_)
        if (TSkinManagerLink *manager = SkinManager()) manager->UnregisterSkinData(*this);
}

void TSkinData::Loaded()
{
    reading_ = false;
    TSkinManagerLink *manager = EnsureSkinManager();
    // ApplyLoadedSkin can call this method again, so registered_ keeps the object from being
    // entered twice.
    if (manager && !registered_) {
        manager->RegisterSkinData(*this);
        registered_ = true;
    }
    if (SkinFormtype != sfMainform) {
        if (manager) {
            manager->SetEnabled(true);
            manager->SetState(manager->State() + 1);
            if (parent() && parent()->isWidgetType()) manager->SkinOwnerForm(*this);
        }
        return;
    }
    if (manager) manager->InstallSkinHook();
    if (active_) {
        if (empty_) active_ = false;
        else if (manager) manager->QueueSkinAction(TSkinManagerLink::ActionSkin, TSkinManagerLink::ActionDelayMs);
    }
    // Menu items are skinned through the main menu when it is skinned; without it the
    // system menu is not skinned either.
    if (SkinControls.Has(xcMainMenu)) SkinControls.Exclude(xcMenuItem);
    else SkinControls.Exclude(xcSystemMenu);
    BuildAppIcon();
}

void TSkinData::SetActive(bool value)
{
    if (value == active_) return;
    active_ = value;
    // Loaded looks at active_ later and starts the skin then.
    if (reading_) return;
    TSkinManagerLink *manager = SkinManager();
    if (!manager) return;
    switch (SkinFormtype) {
    case sfMainform:
        if (value) {
            // active_ stays true without a skin, but nothing is queued.
            if (empty_) return;
            manager->SetPendingSkinData(this);
            manager->QueueSkinAction(TSkinManagerLink::ActionSkin, TSkinManagerLink::ActionDelayMs);
            manager->SetState(TSkinManagerLink::StateRunning);
        } else {
            manager->SetPendingSkinData(this);
            manager->QueueSkinAction(TSkinManagerLink::ActionUnskin, TSkinManagerLink::ActionDelayMs);
        }
        return;
    case sfOnlyThisForm:
        manager->SetPendingSkinData(this);
        if (!value) manager->QueueSkinAction(TSkinManagerLink::ActionUnskin, TSkinManagerLink::ActionDelayMs);
        else if (!empty_) manager->QueueSkinAction(TSkinManagerLink::ActionSkin, TSkinManagerLink::ActionDelayMs);
        return;
    case sfDialog:
    case sfDLL: return;
    }
}

void TSkinData::SetSkinFile(const QString &file)
{
    // The name is stored before any check, so SkinFile gives the last file asked for, even when an
    // older skin stays in place.
    skinFile_ = file;
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile()) {
        TryErrLog(QStringLiteral("<SetSkinFile> no skin file ") + file + QStringLiteral(", the current skin stays"));
        return;
    }
    if (info.size() > MaxSkinFileBytes) {
        TryErrLog(QStringLiteral("<SetSkinFile> ") + file + QStringLiteral(" is too large for a skin (%1 bytes)").arg(info.size()));
        return;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        TryErrLog(QStringLiteral("<SetSkinFile> ") + file + QStringLiteral(": ") + in.errorString());
        return;
    }
    // The read is capped as well, since the file can grow after its size was checked.
    skinStream_ = in.read(MaxSkinFileBytes);
    if (LoadSkinData() && SkinFormtype == sfMainform) ApplyLoadedSkin();
}

void TSkinData::LoadSkinFromStore(const TSkinStore &store, int index)
{
    if (index < 0 || index >= store.Store().Count()) return;
    skinStream_ = store.Store().Item(index).Data();
    if (LoadSkinData()) ApplyLoadedSkin();
}

// Undoes the two members changed before a load is known to work. The description needs no undoing,
// because parsing fills a separate object.
void TSkinData::RestoreAfterFailedLoad(bool wasEmpty)
{
    skinStream_ = loadedStream_;
    empty_ = wasEmpty;
}

bool TSkinData::LoadSkinData()
{
    const bool wasEmpty = empty_;
    empty_ = true;
    try {
        TSkinReader reader;
        if (!reader.LoadContainer(skinStream_, RefuseQuietly ? TSkinReader::TRefusal::LogOnly : TSkinReader::TRefusal::Tell)) {
            TryErrLog(QStringLiteral("<LoadSkinData> the skin container was refused, the current skin stays"));
            RestoreAfterFailedLoad(wasEmpty);
            return false;
        }
        QString iniName;
        QByteArray ini = reader.ExtractEntryContaining(QStringLiteral(".ini"), iniName);
        if (ini.isEmpty()) {
            TryErrLog(QStringLiteral("<LoadSkinData> the skin holds no description (.ini), the current skin stays"));
            RestoreAfterFailedLoad(wasEmpty);
            return false;
        }
        QBuffer entry(&ini);
        entry.open(QIODevice::ReadOnly);
        TQuickIni parser;
        parser.LoadFromStream(&entry);
        // Parsing can throw halfway, for example when the pictures exceed the decoding limit. The
        // present skin is overwritten only after the whole description was read.
        TSkinDescription fresh;
        TSkinSectionReader(parser, reader).ReadSkinSections(fresh);
        static_cast<TSkinDescription &>(*this) = std::move(fresh);
        loadedStream_ = skinStream_;
        empty_ = false;
        return true;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<LoadSkinData> ") + ExceptionText(e));
    }
    RestoreAfterFailedLoad(wasEmpty);
    return false;
}

void TSkinData::ApplyLoadedSkin()
{
    if (reading_) return;
    // With no manager yet, Loaded makes one and registers this object before the skin is handed
    // over.
    if (!SkinManager()) Loaded();
    TSkinManagerLink *manager = SkinManager();
    if (!manager) return;
    manager->SetPendingSkinData(this);
    manager->ReloadSkinForms();
    if (manager->State() == TSkinManagerLink::StateRunning)
        manager->QueueSkinAction(TSkinManagerLink::ActionReload, TSkinManagerLink::ActionDelayMs);
}

void TSkinData::AcceptWindowClass(const QString &className, bool &accept) const
{
    // A handler replaces the rules below altogether; accept keeps its incoming value when the
    // handler does not touch it.
    if (OnFormSkin) {
        OnFormSkin(const_cast<TSkinData &>(*this), className, accept);
        return;
    }
    if (className == QLatin1String("SysMonthCal32")) accept = false;
    if (SkinControls.Has(xcFastReport) && className.startsWith(QLatin1String("Tfr"))) accept = false;
}

void TSkinData::DoSkinChanged() { Q_EMIT SkinChanged(); }

void TSkinData::BuildAppIcon()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) return;
    const int side = SkinDataUnit::SmallIconSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(SkinColourToRgb(SkinKeyColour));
    {
        // The block ends the painter before the finished image is assigned.
        QPainter p(&image);
        p.drawPixmap(0, 0, icon.pixmap(side, side));
    }
    AppIcon = image;
}

QByteArray TSkinData::WriteSkinStreamProperty() const
{
    // The length goes first, lowest byte first: a stream of 300 bytes starts with 2C 01 00 00.
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(quint32(skinStream_.size()), out.data());
    return out + skinStream_;
}

bool TSkinData::ReadSkinStreamProperty(const QByteArray &stored)
{
    if (stored.size() < 4) {
        TryErrLog(QStringLiteral("<ReadSkinStream> a stored skin of %1 bytes has no length").arg(stored.size()));
        return false;
    }
    const quint32 length = qFromLittleEndian<quint32>(stored.constData());
    // An object without a skin writes a length of 0, so this case is not logged as an error.
    if (length == 0) return false;
    // Comparing in 64 bits keeps a length such as 0xFFFFFFFF positive, so it is refused instead of
    // passing as -1.
    if (qint64(length) > stored.size() - 4 || qint64(length) > MaxSkinFileBytes) {
        TryErrLog(QStringLiteral("<ReadSkinStream> a stored skin of %1 bytes claims %2").arg(stored.size() - 4).arg(length));
        return false;
    }
    skinStream_ = stored.mid(4, length);
    return LoadSkinData();
}
