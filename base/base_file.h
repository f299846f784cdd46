#pragma once

#include "base/base_model.h"
#include "base/file_read.h"
#include "rtf/status.h"

#include <vector>

namespace orvant {

// Reads the question-base file fileName into a new header and base and, only when the whole
// file was read, replaces document's Header and Base with them. On any failure returns the
// error (CannotOpen "Cannot open file %s", ReadError "Stream read error", BadText "Failed to
// Load Stream" with the text's place) and leaves
// document exactly as it was; a file shorter than the 676-byte header is a read error. Only
// regular files of at most MaxBaseFileSize bytes are opened; anything else cannot be opened.
inline constexpr qint64 MaxBaseFileSize = MaxBaseFileBytes;
Status LoadBase(const QString &fileName, BaseDocument &document);
// The same on a file image in memory (used by LoadBase, the fuzzer and tests).
Status loadBaseFromBytes(const QByteArray &image, BaseDocument &document);

// The text bytes of one question and its answers exactly as the file holds them.
struct StoredTexts {
    QByteArray quest;
    std::vector<QByteArray> answers;
};
// loadBaseFromBytes that also hands back, on success, the stored bytes of every text, in the
// order of document.Base (for tools that show what a file holds).
Status loadBaseFromBytes(const QByteArray &image, BaseDocument &document,
                         std::vector<StoredTexts> *stored);

// Writes document to fileName as a new file that replaces the old one only once it is complete
// and on disk, so a write that fails leaves the previous file intact. The file keeps its
// owner and group (as far as the user may set them), its mode and its other names (hard
// links: such a file is written in place, after the image is built and its space taken); in
// a folder where no file can be created beside it, a writable file is written in place as
// well. Questions without answers are left out. Errors: TextNotSaved "Failed to Save Stream"
// (the file is not touched), CannotCreate "Cannot create file %s" (also for a file the user
// may not write), WriteError "Stream write error".
Status SaveBase(const QString &fileName, const BaseDocument &document);
// Builds the whole file image into *image; "Failed to Save Stream" when a text cannot be
// saved, *image then unchanged.
Status saveBaseToBytes(const BaseDocument &document, QByteArray *image);

// SaveBase and saveBaseToBytes that write, for Base[q], stored[q].quest and
// stored[q].answers[a] as they are in place of what the holders would save, wherever stored
// has such an entry and it is not a null QByteArray (for tools that give a file's texts back
// exactly as it held them). stored may be shorter than Base.
Status SaveBase(const QString &fileName, const BaseDocument &document,
                const std::vector<StoredTexts> &stored);
Status saveBaseToBytes(const BaseDocument &document, QByteArray *image,
                       const std::vector<StoredTexts> &stored);

// A base file written question by question, for a tool that makes a large base and need not
// hold it twice (its questions and the file image): each question's records go into the image
// as it is added, and the question may be freed. save() writes the image as SaveBase does.
class BaseImage {
public:
    explicit BaseImage(const TBaseHeader &header);
    // Appends quest's records (none for a question without answers); stored as for
    // saveBaseToBytes. "Failed to Save Stream" when a text cannot be saved, the image then
    // unchanged.
    Status add(const TDataBase &quest, const StoredTexts *stored = nullptr);
    Status save(const QString &fileName) const;
    const QByteArray &bytes() const { return m_image; }

private:
    QByteArray m_image;
};

// One Russian sentence that says what a failure of LoadBase or SaveBase means for the user
// (the file is damaged, is not a question base, cannot be written there...), by the
// failure's code; empty for a code these routines never give.
QString failureExplanation(const Status &status);
// The text of the error box: the routine's own message unchanged, then on a new line the
// explanation when there is one.
QString failureReport(const Status &status);

} // namespace orvant
