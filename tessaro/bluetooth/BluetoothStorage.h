#pragma once
// A phone's storage over an OBEX file-transfer session through obexd. The
// session has a current folder of its own: every call first moves it to the
// folder the core names. obexd reads and writes files by path, so what comes
// from the phone lands in the private staging folder first.
#include <string>
#include <vector>

#include "tessaro/bluetooth/BluezDevice.h"
#include "tessaro/bluetooth/ObexClient.h"
#include "tessaro/shared/Staging.h"
#include "tessaro/shared/Storage.h"

namespace tessaro::bt {
class BluetoothStorage final : public kit::Storage {
  public:
    explicit BluetoothStorage(std::string address) : address_(std::move(address)) {}

    kit::Outcome Open(Progress& progress) override;
    kit::Outcome Close() override;
    bool Present() const override { return ftp_.IsOpen(); }
    kit::Outcome Spaces(std::vector<kit::Space>& out) override;
    kit::Outcome List(const kit::Place& folder, std::vector<kit::Entry>& out,
                      Progress& progress) override;
    kit::Outcome Get(const kit::Place& folder, const kit::Entry& file, kit::Sink& sink,
                     Progress& progress) override;
    kit::Outcome Put(const kit::Place& folder, const std::string& name, kit::Source& source,
                     Progress& progress) override;
    kit::Outcome MakeFolder(const kit::Place& parent, const std::string& name) override;
    kit::Outcome Rename(const kit::Place& folder, const kit::Entry& entry,
                        const std::string& name) override;
    kit::Outcome Remove(const kit::Place& folder, const kit::Entry& entry,
                        Progress& progress) override;
    std::string Reason() const override { return reason_; }
    LONG Response() const override { return response_; }
    std::span<const kit::Lack> Lacks() const override;
    bool EntersNewFolder() const override { return true; }

  private:
    // Moves the session's current folder to `path`.
    kit::Outcome Go(const std::vector<std::string>& path);
    kit::Outcome Refused(const BusError& error);
    kit::Outcome Broken(Progress& progress);
    void Clear();

    std::string address_;
    ObexClient ftp_;
    std::vector<std::string> current_;  // the session's current folder
    kit::Staging staging_;
    std::string reason_;
    LONG response_ = 0;
};
}  // namespace tessaro::bt
