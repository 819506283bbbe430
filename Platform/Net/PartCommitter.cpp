#include "Platform/Net/PartCommitter.h"

#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/PartialDownload.h"
#include "Platform/Zeltra/Files/AtomicFile.h"

namespace Kelvane::Net {

PartCommitter::~PartCommitter() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return !_running; });
}

void PartCommitter::Commit(PartialDownload& part, Done done) {
    {
        std::lock_guard lock(_mutex);
        _pending.push_back({&part, std::move(done)});
        if (std::exchange(_running, true)) return;  // the running batch takes it next
    }
    _work.Submit([this] { RunBatches(); });
}

void PartCommitter::RunBatches() {
    while (true) {
        std::vector<Pending> batch;
        {
            std::lock_guard lock(_mutex);
            if (_pending.empty()) {
                _running = false;
                _idle.notify_all();
                return;
            }
            batch.swap(_pending);
        }
        CommitBatch(batch);
    }
}

void PartCommitter::CommitBatch(std::vector<Pending>& batch) {
    std::vector<std::string> errors(batch.size());
    std::vector<Zeltra::AtomicFile::Replacement> replacements;
    std::vector<std::size_t> replaced;  // the batch index of each replacement
    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            batch[i].part->Sync();
            replacements.push_back({batch[i].part->PartPath(), batch[i].part->Target()});
            replaced.push_back(i);
        } catch (const std::exception& error) {
            errors[i] = MessageOf(error);
        }
    }
    auto renameErrors = Zeltra::AtomicFile::ReplaceEach(replacements);
    for (std::size_t j = 0; j < replaced.size(); ++j) errors[replaced[j]] = std::move(renameErrors[j]);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (errors[i].empty()) {
            batch[i].part->Committed();
        } else {
            batch[i].part->Close();  // it stays, with its record, for a later try
        }
        batch[i].done(std::move(errors[i]));
    }
}

}  // namespace Kelvane::Net
