#include "files/rotated_files.h"

namespace reriduru {

void takeRotationStep(Files& files, const RotationStepEntry& entry) {
    switch (entry.operation) {
        case RotationOperation::MakeSureOfBackup:
            close(files, openForAppending(files, entry.name, entry.where), entry.where);
            break;
        case RotationOperation::DeleteBackup:
            deleteFile(files, entry.name, entry.where);
            break;
        case RotationOperation::MoveLiveFile:
        case RotationOperation::PlaceNewFile:
            renameFile(files, entry.name, entry.target, entry.where);
            break;
    }
}

}  // namespace reriduru
