/*
 * Chooses which windows, MDI children and menus are skinned, and carries out the delayed skin,
 * unskin and reload requests. Activation and the filtered show events both lead to SkinWindow,
 * which tests its rules, has maker_ build the object and queues that object's first pass. Requests
 * take another road: the component is set as pending, QueueSkinAction stores the action and starts
 * the timer, and RunSkinAction works through skinForms_ and then empties the pending slot. The
 * lists hold QPointers, so an entry can turn null between two calls and has to be tested before
 * use.
 */
#include "skin/manager/SkinManage.h"

#include "core/Logger.h"
#include "skin/manager/SkinQuery.h"

#include "platform/forms/WindowActivation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

namespace SkinManageUnit {

// The class name the rules see: an MDI child is known by the form it holds.
QString WindowClassName(const QWidget *window)
{
    // The sub-window's own class says nothing about the form inside it, so the inner widget is
    // asked first; a sub-window still without one answers with its own class.
    if (const auto *sub = qobject_cast<const QMdiSubWindow *>(window))
        if (sub->widget()) return QLatin1String(sub->widget()->metaObject()->className());
    return QLatin1String(window->metaObject()->className());
}

bool IsMdiChild(const QWidget *window) { return qobject_cast<const QMdiSubWindow *>(window) != nullptr; }

// The message boxes and file dialogs take the dialog skin.
bool IsDialogBox(const QWidget *window)
{
    return qobject_cast<const QMessageBox *>(window) || qobject_cast<const QFileDialog *>(window);
}

// The window of the form that owns a skin component.
QWidget *OwnerWindow(const TSkinData &skin)
{
    QObject *owner = skin.parent();
    if (!owner || !owner->isWidgetType()) return nullptr;
    auto *widget = static_cast<QWidget *>(owner);
    // A form inside an MDI sub-window is no window itself, and window() would climb past it to the
    // main frame. The direct parent is therefore tested before that climb.
    if (QWidget *sub = widget->parentWidget(); sub && IsMdiChild(sub)) return sub;
    return widget->window();
}

} // namespace SkinManageUnit

TSkinManage *SkinManage() { return dynamic_cast<TSkinManage *>(SkinManager()); }

TSkinManage::TSkinManage(TSkinWindowMaker maker) : maker_(std::move(maker))
{
    skinTimer_.setInterval(ActionDelayMs);
    connect(&skinTimer_, &QTimer::timeout, this, [this] {
        // Exceptions are caught here because they must not travel out of a slot into Qt's event
        // loop.
        try {
            RunSkinAction();
        } catch (const std::exception &e) {
            TryErrLog(QStringLiteral("<RunSkinAction> ") + ExceptionText(e));
        }
    });
}

TSkinManage::~TSkinManage()
{
    // Set first, because activation, the event filter, RemoveSkinForm and PurgeSkinForms all
    // return at once in this state and so leave the lists alone during destruction.
    state_ = StateClosing;
    enabled_ = false;
    skinTimer_.stop();
    popupMenus_.clear();
}

void TSkinManage::InstallSkinHook()
{
    if (hookInstalled_) return;
    // Without a QApplication there are no widgets to watch. The flag stays false in that case, so
    // a later call can still install the hook.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    WatchWindowActivation(this, TWindowActivationOrder::Skin, [this](QWidget *window) { WindowActivated(window); });
    hookInstalled_ = true;
}

void TSkinManage::WindowActivated(QWidget *window)
{
    // A popup menu the window system activates is met by its own show and hide.
    if (!window || state_ == StateClosing || qobject_cast<QMenu *>(window)) return;
    try {
        // Leaving state 0 matters to QueueSkinAction: from the first activation on it starts the
        // timer instead of only switching enabled_.
        if (state_ == 0) state_ = StateRunning;
        SkinWindow(window);
        // Done whatever SkinWindow answered, since a window that stays plain can still hold work
        // areas and menus to follow.
        WatchWindowParts(window);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinHookProc> ") + ExceptionText(e));
    }
}

void TSkinManage::WatchWindowParts(QWidget *window)
{
    // The work areas whose children are skinned as they are shown, and the menus shown over
    // the window: each is watched by a filter of its own, never the whole application.
    for (QMdiArea *area : window->findChildren<QMdiArea *>()) {
        QWidget *viewport = area->viewport();
        // Every activation of the window comes through here again. An area already in watched_ is
        // passed over together with its children, because later children are reported by
        // ChildPolished.
        if (!viewport || watched_.contains(viewport)) continue;
        watch(viewport);
        for (QMdiSubWindow *sub : area->subWindowList()) {
            if (watched_.contains(sub)) continue;
            watch(sub);
            // Shown before its area was watched: skinned now, as its show would have.
            if (sub->isVisible()) SkinWindow(sub);
        }
    }
    for (QMenu *menu : window->findChildren<QMenu *>()) FollowMenu(menu);
}

void TSkinManage::FollowMenu(QMenu *menu)
{
    if (menu && !watched_.contains(menu)) watch(menu);
}

void TSkinManage::watch(QObject *object)
{
    // The set holds bare addresses, so an entry has to go with its object; otherwise a new object
    // at the same address would pass for watched. In the destroyed handler the pointer serves only
    // as a key, as the derived parts are already gone.
    watched_.insert(object);
    connect(object, &QObject::destroyed, this, [this](QObject *gone) { watched_.remove(gone); });
    object->installEventFilter(this);
}

bool TSkinManage::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The filter sees every event of the watched objects, so the three types of interest are
    // sorted out before anything dearer. The answer is false on every path, which lets the event
    // go on to its target.
    if (type != QEvent::ChildPolished && type != QEvent::Show && type != QEvent::Hide) return false;
    if (!watched->isWidgetType() || state_ == StateClosing) return false;
    auto *widget = static_cast<QWidget *>(watched);
    try {
        if (type == QEvent::ChildPolished) {
            // A work area's new child is polished before its first show: from then on it is
            // watched, and so are the menus it holds.
            if (auto *sub = qobject_cast<QMdiSubWindow *>(static_cast<QChildEvent *>(event)->child()); sub && !watched_.contains(sub))
                watch(sub);
        } else if (auto *menu = qobject_cast<QMenu *>(widget)) {
            if (type == QEvent::Show) SkinPopupMenu(menu);
            else UnskinPopupMenu(menu);
        } else if (type == QEvent::Show && SkinManageUnit::IsMdiChild(widget)) {
            SkinWindow(widget);
            for (QMenu *m : widget->findChildren<QMenu *>()) FollowMenu(m);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinHookProc> ") + ExceptionText(e));
    }
    return false;
}

void TSkinManage::RegisterSkinData(TSkinData &skin)
{
    skinDatas_.append(&skin);
    // The first main-form component registered keeps this place until it is unregistered; a later
    // one does not push it out.
    if (!mainSkinData_ && skin.SkinFormtype == sfMainform) mainSkinData_ = &skin;
}

void TSkinManage::UnregisterSkinData(TSkinData &skin)
{
    skinDatas_.removeAll(&skin);
    if (mainSkinData_ == &skin) mainSkinData_ = nullptr;
    // With the slot empty, a timer that is still running ends in RunSkinAction's null check and
    // does nothing.
    if (pendingSkinData_ == &skin) pendingSkinData_ = nullptr;
}

bool TSkinManage::ClassAllowed(const QString &className) const
{
    bool accept = true;
    if (!mainSkinData_) return accept;
    // The test ignores case, so a class named PrintPreviewForm is refused unless the main skin has
    // xoPreview. The verdict so far is then handed to AcceptWindowClass.
    if (!mainSkinData_->Options.Has(xoPreview) && className.toLower().contains(QLatin1String("preview"))) accept = false;
    mainSkinData_->AcceptWindowClass(className, accept);
    return accept;
}

TSkinData *TSkinManage::ChooseSkinData(const QWidget *window) const
{
    // The whole list is walked before anything is decided, so the kind of component outranks its
    // place in the list: the window's own skin, then the dialog skin for dialog boxes, then the
    // main skin, then the first live entry. Among several of one kind the last wins. An sfDLL
    // component can be chosen only as that first entry.
    TSkinData *onlyThis = nullptr, *dialog = nullptr, *main = nullptr, *first = nullptr;
    for (const QPointer<TSkinData> &p : skinDatas_) {
        TSkinData *skin = p.data();
        if (!skin) continue;
        if (!first) first = skin;
        switch (skin->SkinFormtype) {
        case sfOnlyThisForm:
            if (SkinManageUnit::OwnerWindow(*skin) == window) onlyThis = skin;
            break;
        case sfDialog: dialog = skin; break;
        case sfMainform: main = skin; break;
        case sfDLL: break;
        }
    }
    if (onlyThis) return onlyThis;
    if (dialog && SkinManageUnit::IsDialogBox(window)) return dialog;
    if (main) return main;
    return first;
}

TSkinWindowObject *TSkinManage::FindSkinForm(const QWidget *window) const
{
    for (const QPointer<TSkinWindowObject> &p : skinForms_)
        if (p && p->Window() == window) return p.data();
    return nullptr;
}

QList<TSkinWindowObject *> TSkinManage::SkinForms() const
{
    // A copy, so callers may remove entries from skinForms_ while they walk it. The plain pointers
    // in it hold only until somebody deletes a form.
    QList<TSkinWindowObject *> out;
    for (const QPointer<TSkinWindowObject> &p : skinForms_)
        if (p) out.append(p.data());
    return out;
}

void TSkinManage::RemoveSkinForm(TSkinWindowObject *form)
{
    if (state_ == StateClosing) return;
    skinForms_.removeAll(form);
}

void TSkinManage::PurgeSkinForms()
{
    if (state_ == StateClosing) return;
    // Walked from the end, so that removing an entry does not shift the ones still to be visited.
    for (qsizetype i = skinForms_.size() - 1; i >= 0; --i) {
        TSkinWindowObject *form = skinForms_[i].data();
        if (!form) {
            skinForms_.removeAt(i);
        } else if (form->SkinState() == TSkinWindowObject::StateClosed && form->OwnerKey() == ownerKey_) {
            skinForms_.removeAt(i);
            delete form;
        }
    }
}

bool TSkinManage::SkinWindow(QWidget *window)
{
    if (!window || !enabled_ || isSkinned(window)) return false;
    // Closed forms go first, or the search on the next line could find a finished object and
    // refuse the window.
    PurgeSkinForms();
    // The list is searched besides the skinned mark because the first pass is only queued: a
    // second activation can arrive before it has run.
    if (FindSkinForm(window)) return false;
    const bool mdiChild = SkinManageUnit::IsMdiChild(window);
    if (!skinAllPass_ && !window->isWindow() && !mdiChild) return false;
    // Menus, drop-down lists and tool tips are popups, never framed windows.
    if (const Qt::WindowType type = window->windowType(); type == Qt::Popup || type == Qt::ToolTip) return false;
    if (!mdiChild && window->frameGeometry().isEmpty()) return false;
    // The tag may sit on the sub-window or on the form it holds, and either one is enough to
    // refuse.
    if (SkinWidgetTag(window) == SkinQuery::NeverSkinTag) return false;
    if (mdiChild)
        if (QWidget *inner = static_cast<QMdiSubWindow *>(window)->widget();
            inner && SkinWidgetTag(inner) == SkinQuery::NeverSkinTag)
            return false;
    const QString className = SkinManageUnit::WindowClassName(window);
    if (className.contains(QLatin1String("TcxPopupEditPopupWindow")) || className == QLatin1String("TApplication")) return false;
    if (!ClassAllowed(className)) return false;
    TSkinData *skin = ChooseSkinData(window);
    // The constructor's default maker is an empty function, and calling that would throw, so a
    // manager without a maker skins nothing.
    if (!skin || skin->Empty() || !maker_) return false;
    TSkinWindowObject *form = maker_(window, *skin, ownerKey_);
    if (!form) return false;
    skinForms_.append(form);
    // The first pass runs once the window has finished what it is doing now.
    QPointer<TSkinWindowObject> guard(form);
    // The form is the context object, so Qt drops the queued call if the form is destroyed first.
    QMetaObject::invokeMethod(
        form,
        [guard] {
            if (!guard) return;
            try {
                guard->FirstSkinPass();
            } catch (const std::exception &e) {
                TryErrLog(QStringLiteral("<SkinWindow> ") + ExceptionText(e));
            }
        },
        Qt::QueuedConnection);
    return true;
}

void TSkinManage::SkinForm(QWidget *window)
{
    if (!window) return;
    if (!window->isWindow() && !SkinManageUnit::IsMdiChild(window)) return;
    if (!window->isVisible()) return;
    SkinWindow(window);
}

void TSkinManage::SkinOwnerForm(TSkinData &skin)
{
    if (QWidget *owner = SkinManageUnit::OwnerWindow(skin)) SkinWindow(owner);
}

// Skinning a menu here means listing it in popupMenus_, where IsSkinnedPopup finds it until it
// hides.
void TSkinManage::SkinPopupMenu(QMenu *menu)
{
    if (!menu || !enabled_ || isSkinned(menu) || IsSkinnedPopup(menu)) return;
    TSkinData *skin = ChooseSkinData(menu);
    if (!skin || skin->Empty()) return;
    const TSkinControls &c = skin->SkinControls;
    // The mode says where the menu came from, and each origin has its own switches: mode 1, the
    // menu bar, needs xcMainMenu or xcMenuItem. An unknown mode is refused.
    const bool allowed = PopupMode == PopupContext   ? c.Has(xcPopupMenu)
                         : PopupMode == PopupMenuBar ? (c.Has(xcMainMenu) || c.Has(xcMenuItem))
                         : PopupMode == PopupSystem  ? c.Has(xcSystemMenu)
                                                     : false;
    if (!allowed) return;
    popupMenus_.append(menu);
}

bool TSkinManage::UnskinPopupMenu(QMenu *menu)
{
    const bool had = popupMenus_.removeAll(menu) > 0;
    // Menus destroyed while shown leave null entries, which would keep the list from ever counting
    // as empty. Once it is empty, the mode returns to the context menu for the next popup.
    popupMenus_.removeAll(nullptr);
    if (popupMenus_.isEmpty()) {
        PopupFromMenuBar = false;
        PopupMode = PopupContext;
    }
    return had;
}

bool TSkinManage::IsSkinnedPopup(const QMenu *menu) const
{
    for (const QPointer<QMenu> &p : popupMenus_)
        if (p && p.data() == menu) return true;
    return false;
}

void TSkinManage::ReloadSkinForms()
{
    for (TSkinWindowObject *form : SkinForms())
        if (form->UsedSkin() == pendingSkinData_) form->FreeSysButtons();
}

void TSkinManage::QueueSkinAction(int action, int delayMs)
{
    // There is one slot and start() restarts a running timer, so an unskin asked for 100 ms after
    // a skin replaces it and the delay is counted afresh.
    pendingAction_ = action;
    skinTimer_.setInterval(delayMs);
    if (state_ != 0) {
        skinTimer_.start();
        return;
    }
    // No window was activated yet: each one is skinned when it first is.
    if (action == ActionSkin) enabled_ = true;
    else if (action == ActionUnskin) enabled_ = false;
}

void TSkinManage::UnskinAndFree(TSkinWindowObject *form)
{
    // Held by QPointer because the window may not outlive Unskin, and it is repainted only if it
    // did.
    QPointer<QWidget> window = form->Window();
    form->Unskin();
    if (window) window->update();
    skinForms_.removeAll(form);
    delete form;
}

void TSkinManage::SkinAllForms()
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (qsizetype i = tops.size() - 1; i >= 0; --i) {
        // Skinning runs code that may close windows, so each entry is guarded and tested again
        // before its MDI children are looked up.
        QPointer<QWidget> top = tops[i];
        if (!top) continue;
        SkinForm(top);
        if (!top) continue;
        for (QMdiSubWindow *sub : top->findChildren<QMdiSubWindow *>()) SkinForm(sub);
    }
}

void TSkinManage::RunSkinAction()
{
    // The timer repeats by nature, so stopping it here is what makes each request run once.
    skinTimer_.stop();
    QPointer<TSkinData> skin = pendingSkinData_;
    if (!skin) return;
    const int action = pendingAction_;
    // A component for one form acts on its owner's window or on the one form wearing it; the other
    // kinds act on the whole list.
    if (skin->SkinFormtype == sfOnlyThisForm) {
        QWidget *owner = SkinManageUnit::OwnerWindow(*skin);
        switch (action) {
        case ActionSkin:
            enabled_ = true;
            skinAllPass_ = true;
            SkinForm(owner);
            skinAllPass_ = false;
            break;
        case ActionUnskin: {
            enabled_ = false;
            PurgeSkinForms();
            const QList<TSkinWindowObject *> forms = SkinForms();
            for (qsizetype i = forms.size() - 1; i >= 0; --i)
                if (forms[i]->UsedSkin() == skin) {
                    UnskinAndFree(forms[i]);
                    break;
                }
            break;
        }
        case ActionReload:
            PurgeSkinForms();
            for (TSkinWindowObject *form : SkinForms())
                if (form->UsedSkin() == skin) {
                    form->FreeSysButtons();
                    form->LoadFrameMetrics();
                    form->SkinChanged();
                    break;
                }
            break;
        default: break;
        }
    } else {
        switch (action) {
        case ActionSkin:
            enabled_ = true;
            skinAllPass_ = true;
            PurgeSkinForms();
            SkinAllForms();
            skinAllPass_ = false;
            break;
        case ActionUnskin:
            enabled_ = false;
            PurgeSkinForms();
            for (TSkinWindowObject *form : SkinForms()) UnskinAndFree(form);
            break;
        case ActionReload: {
            PurgeSkinForms();
            // Reload goes in two rounds: every form using the skin gets its new metrics before any
            // SkinChanged runs. The guards are there because one form's SkinChanged may destroy
            // another.
            QList<QPointer<TSkinWindowObject>> using_;
            for (TSkinWindowObject *form : SkinForms())
                if (form->UsedSkin() == skin) {
                    form->FreeSysButtons();
                    form->LoadFrameMetrics();
                    using_.append(form);
                }
            for (const QPointer<TSkinWindowObject> &form : using_)
                if (form) form->SkinChanged();
            break;
        }
        default: break;
        }
    }
    if (skin) skin->DoSkinChanged();
    pendingSkinData_ = nullptr;
}

void TSkinManage::SetMDIMaximized(bool maximized)
{
    if (maximized == mdiMaximized_) return;
    mdiMaximized_ = maximized;
    // The new state is recorded before this return, so MDIMaximized stays right even when the
    // children keep their borders.
    if (mainSkinData_ && mainSkinData_->Options.Has(xoMDIChildBorder)) return;
    for (TSkinWindowObject *form : SkinForms()) {
        if (form->FrameKind() != TSkinWindowObject::KindMdiChild) continue;
        if (maximized) {
            if (form->HasRegion()) form->ClearWindowRegion();
            form->SetCaptionStyle(true);
        } else if (form->IsMinimized()) {
            form->SetCaptionStyle(true);
        } else {
            // The way back to normal resets the recorded show state before the region is rebuilt.
            // A form that ends up without a region has its frame refreshed explicitly.
            form->ResetShowState();
            form->UpdateWindowRegion();
            form->SetCaptionStyle(false);
            if (!form->HasRegion()) form->RefreshFrame();
        }
    }
}
