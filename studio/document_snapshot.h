// The whole studio document as one text: the project (every value, the
// mesh keyframes, the composition and its layer's files), the layer's masks,
// and the project file the document belongs to. Autosave writes it to the
// recovery folder; recovering reads it back into a fresh document.
//
//   {"format": "merivane-studio-document", "version": 1, "saved_as": "/path/or/empty.json",
//    "project": {...the project file...},
//    "masks": [{"vertices": [[x, y, in_x, in_y, out_x, out_y], ...], "closed": true,
//               "feather": 0, "expansion": 0, "opacity": 100, "inverted": false}, ...]}
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "masks.h"

namespace mv {
namespace studio {

class Document;

// The document's text; the layer's path is written relative to `place`'s
// folder. False with `error` when the effect cannot give its values.
bool SnapshotText(Document &document, const QString &saved_as, const QString &place, std::string &text,
                  QString *error);

// What a snapshot holds, read and checked before anything changes.
struct Snapshot {
    QString saved_as;
    std::string project;  // the project file's text
    std::vector<headless::Mask> masks;
};
bool ReadSnapshot(const std::string &text, Snapshot &out, QString *error);

// Loads a snapshot read from `place` into a document that has no masks yet
// (a fresh one); nothing changes when the project cannot be loaded.
bool RestoreSnapshot(Document &document, const Snapshot &snapshot, const QString &place, QString *error);

}  // namespace studio
}  // namespace mv
