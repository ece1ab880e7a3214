/*
 * Puts text-table entries in place of the English title and action texts of a report preview,
 * through a hook set in the report layer, finding each action by its present English text and
 * leaving it as it is when the table has no entry.
 */
#include "console/forms/PreviewCaptions.h"

#include "core/LocalText.h"
#include "platform/forms/ReportPreview.h"

#include <QAction>
#include <QWidget>

namespace preview_captions {
// The preview's English tool-bar texts (in either wording) and their text numbers.
const struct {
    const char *english;
    // Both wordings of a button share a number: "Fit page" and "Zoom to fit" each fetch text 881.
    int id;
} kHints[] = {{"Zoom to fit", 881}, {"Fit page", 881},     {"Zoom to width", 882}, {"Fit width", 882},   {"First page", 883},
              {"Previous page", 884}, {"Next page", 885}, {"Last page", 886},     {"Printer setup", 38}, {"Page setup", 38},
              {"Print", 887},         {"Save Report", 65}, {"Load Report", 206}};
} // namespace preview_captions

void TranslatePreview(QWidget *preview)
{
    if (!IntlMode || !preview) return;
    if (const QString caption = GetIText(394); !caption.isEmpty()) preview->setWindowTitle(caption);
    for (QAction *a : preview->findChildren<QAction *>()) {
        // The shortcut mark goes first, so that "&Print" still matches "Print".
        const QString english = a->text().remove(QLatin1Char('&'));
        for (const auto &h : preview_captions::kHints) {
            if (english != QLatin1String(h.english)) continue;
            const QString text = GetIText(h.id);
            if (text.isEmpty()) break;
            a->setToolTip(text);
            a->setText(text);
            break;
        }
    }
}

void InstallPreviewCaptions() { SetPreviewCaptionHook([](QWidget *preview) { TranslatePreview(preview); }); }

void RemovePreviewCaptions() { SetPreviewCaptionHook(nullptr); }
