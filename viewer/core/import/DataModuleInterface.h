// What a results-viewer document and the import dialog ask of a source of
// signals: a list of sources kept in the profile, a source's channel list,
// and one channel's data for a time window, delivered to a ProgressCallback.
// Modules are held by shared ownership (the module list, a document that
// imported from one, that document's callback).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/SignalDescription.h"
#include "import/ProgressCallback.h"

class DataModuleInterface {
public:
    // Installs the callback of the next operation (empty: reports go nowhere).
    virtual void StartOperation(std::shared_ptr<ProgressCallback> callback) = 0;
    // Names of the configured sources, valid until the next call.
    virtual const std::vector<std::string>& GetSources() = 0;
    // The channel list of source index, fetched when possible; an index
    // outside the list throws std::out_of_range.
    virtual std::vector<SignalDescription> ConnectSource(uint32_t index) = 0;
    // The index of the source with that address text, added when new; -1
    // for a text that is no address.
    virtual int32_t ParseSourceAddress(const std::string& name, const std::string& addressText) = 0;
    // Sends a data request; true when sent (the answers reach the callback).
    virtual bool RequestData(uint32_t index, uint32_t channelIndex, const SignalDescription& request) = 0;
    virtual void SaveSources(const std::string& section) = 0;
    virtual void LoadSources(const std::string& section) = 0;
    virtual ~DataModuleInterface() = default;
};
