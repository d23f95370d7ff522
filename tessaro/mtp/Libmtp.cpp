// The seam's real side: libmtp over libusb.
#include <libmtp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tessaro/mtp/Category.h"
#include "tessaro/mtp/Seam.h"

namespace tessaro::mtp {
namespace {

// Takes over a string that libmtp allocated: the text is copied, then freed here, so a caller must
// not use the pointer again. Null becomes an empty string, and free accepts null.
std::string Take(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// Owns the linked list that a folder listing returns, so that List can leave at its failure check
// or at its end without leaking it.
struct Files {
    LIBMTP_file_t* head = nullptr;
    ~Files() {
        while (head) {
            // The link is read before the node is destroyed, since it lies in the node's own
            // memory.
            LIBMTP_file_t* next = head->next;
            LIBMTP_destroy_file_t(head);
            head = next;
        }
    }
};

// What the C callbacks get through their void pointer. A download sets sink, an upload sets
// source, and both set moved. The pointers refer to the caller's arguments, so a Transfer must not
// outlive the libmtp call it is made for.
struct Transfer {
    const Sink* sink = nullptr;
    const Source* source = nullptr;
    const Moved* moved = nullptr;
};

// libmtp goes on while this returns 0 and cancels the transfer on another value, so the sense of
// Moved's answer is turned round here.
int OnProgress(uint64_t const sent, uint64_t const total, void const* const data) {
    const auto* t = static_cast<const Transfer*>(data);
    return (*t->moved)(sent, total) ? 0 : 1;
}

uint16_t PutData(void*, void* priv, uint32_t sendlen, unsigned char* data, uint32_t* putlen) {
    const auto* t = static_cast<const Transfer*>(priv);
    // A sink takes the whole piece or fails. There is no partial count, which is why putlen is
    // simply the length offered.
    if (!(*t->sink)(data, sendlen)) return LIBMTP_HANDLER_RETURN_ERROR;
    *putlen = sendlen;
    return LIBMTP_HANDLER_RETURN_OK;
}

uint16_t GetData(void*, void* priv, uint32_t wantlen, unsigned char* data, uint32_t* gotlen) {
    const auto* t = static_cast<const Transfer*>(priv);
    // The source may give less than was asked for, and the count given is what libmtp is told.
    // Only a negative count is an error.
    const ptrdiff_t n = (*t->source)(data, wantlen);
    if (n < 0) return LIBMTP_HANDLER_RETURN_ERROR;
    *gotlen = static_cast<uint32_t>(n);
    return LIBMTP_HANDLER_RETURN_OK;
}

class LibmtpSession final : public Session {
  public:
    // Opens the device; opened() tells whether it could. libmtp keeps the
    // entry's strings: the session owns them, and does not move.
    explicit LibmtpSession(RawDevice raw) : raw_(std::move(raw)), node_(raw_.Node()) {
        // The entry points into raw_, not into the constructor's argument, which has been moved
        // from by now. This is why copying the session is deleted: a copy's entry would point into
        // the other session's strings.
        entry_.device_entry.vendor = raw_.vendor.data();
        entry_.device_entry.vendor_id = raw_.vendorId;
        entry_.device_entry.product = raw_.product.data();
        entry_.device_entry.product_id = raw_.productId;
        entry_.device_entry.device_flags = raw_.flags;
        entry_.bus_location = raw_.bus;
        entry_.devnum = raw_.devnum;
        // Uncached, so that opening does not read the whole object tree first. List also depends
        // on it, because libmtp lists single folders only for devices opened this way.
        device_ = LIBMTP_Open_Raw_Device_Uncached(&entry_);
    }
    ~LibmtpSession() override {
        if (device_) LIBMTP_Release_Device(device_);
    }
    LibmtpSession(const LibmtpSession&) = delete;
    LibmtpSession& operator=(const LibmtpSession&) = delete;
    bool opened() const { return device_ != nullptr; }

    DeviceInfo Info() override {
        DeviceInfo info;
        info.friendlyName = Take(LIBMTP_Get_Friendlyname(device_));
        info.manufacturer = Take(LIBMTP_Get_Manufacturername(device_));
        info.model = Take(LIBMTP_Get_Modelname(device_));
        info.serial = Take(LIBMTP_Get_Serialnumber(device_));
        info.version = Take(LIBMTP_Get_Deviceversion(device_));
        // The flags must hold all the bits of kAndroidQuirks, not just some of them. A device
        // whose flags fall short can still count as Android through the extension it names below.
        info.android = (raw_.flags & kAndroidQuirks) == kAndroidQuirks;
        for (auto* e = device_->extensions; e; e = e->next)
            if (e->name && std::strcmp(e->name, "android.com") == 0) info.android = true;
        return info;
    }

    // The usbfs node vanishes when the device is unplugged, so this tells a lost device from a
    // refusal without sending it anything.
    bool Present() const override { return ::access(node_.c_str(), F_OK) == 0; }

    std::optional<std::vector<StorageInfo>> Storages() override {
        LIBMTP_Clear_Errorstack(device_);
        // Only a negative result is a failure. libmtp returns 1 when it got the storage ids but
        // not their properties, and such storages are still listed.
        if (LIBMTP_Get_Storage(device_, LIBMTP_STORAGE_SORTBY_NOTSORTED) < 0) return std::nullopt;
        std::vector<StorageInfo> out;
        for (auto* s = device_->storage; s; s = s->next) {
            StorageInfo info;
            info.id = s->id;
            info.description = s->StorageDescription ? s->StorageDescription : "";
            info.capacity = s->MaxCapacity;
            info.freeBytes = s->FreeSpaceInBytes;
            // In PTP an access capability of 0 means read and write; the other values restrict
            // writing.
            info.readOnly = s->AccessCapability != 0;
            out.push_back(std::move(info));
        }
        return out;
    }

    std::optional<std::vector<Object>> List(uint32_t storage, uint32_t parent) override {
        // An error left over from an earlier call would make the check below take a complete
        // listing for a failed one.
        LIBMTP_Clear_Errorstack(device_);
        Files files{LIBMTP_Get_Files_And_Folders(
            device_, storage, parent == kTop ? LIBMTP_FILES_AND_FOLDERS_ROOT : parent)};
        // libmtp answers what it had read when the device stopped answering
        // or went away part of the way through: a failure, never a shorter
        // folder. Only the error stack and the device's node tell.
        if (LIBMTP_Get_Errorstack(device_) || !Present()) return std::nullopt;
        std::vector<Object> out;
        for (auto* f = files.head; f; f = f->next) {
            Object o;
            o.id = f->item_id;
            o.parent = f->parent_id;
            o.storage = f->storage_id;
            o.name = f->filename ? f->filename : "";
            o.size = f->filesize;
            o.modified = static_cast<int64_t>(f->modificationdate);
            o.folder = f->filetype == LIBMTP_FILETYPE_FOLDER;
            out.push_back(std::move(o));
        }
        return out;
    }

    bool Get(uint32_t id, const Sink& sink, const Moved& moved) override {
        LIBMTP_Clear_Errorstack(device_);
        // One Transfer serves both callbacks, so it is passed twice: once for the data handler and
        // once for the progress.
        Transfer t{&sink, nullptr, &moved};
        return LIBMTP_Get_File_To_Handler(device_, id, PutData, &t, OnProgress, &t) == 0;
    }

    bool CanReadPartial() override {
        return LIBMTP_Check_Capability(device_, LIBMTP_DEVICECAP_GetPartialObject) != 0;
    }

    bool ReadPartial(uint32_t id, uint64_t offset, uint32_t length,
                     std::vector<uint8_t>& out) override {
        LIBMTP_Clear_Errorstack(device_);
        unsigned char* data = nullptr;
        unsigned int size = 0;
        const int rc = LIBMTP_GetPartialObject(device_, id, offset, length, &data, &size);
        // The bytes are copied because libmtp allocated the buffer and it is freed below. When
        // nothing came, out keeps what it held, so the caller clears it beforehand.
        if (rc == 0 && data) out.assign(data, data + size);
        std::free(data);
        return rc == 0;
    }

    bool Send(const Source& source, uint64_t size, const std::string& name, uint32_t storage,
              uint32_t parent, const Moved& moved, uint32_t& made) override {
        LIBMTP_Clear_Errorstack(device_);
        LIBMTP_file_t* file = LIBMTP_new_file_t();
        // Allocated with strdup because LIBMTP_destroy_file_t frees the name along with the
        // record.
        file->filename = ::strdup(name.c_str());
        file->filesize = size;
        file->filetype = LIBMTP_FILETYPE_UNKNOWN;
        file->parent_id = parent;
        file->storage_id = storage;
        Transfer t{nullptr, &source, &moved};
        const int rc = LIBMTP_Send_File_From_Handler(device_, GetData, &t, file, OnProgress, &t);
        // Read on failure too, and before the record is destroyed: MtpDevice::Upload uses the id
        // to remove what a broken send left on the device.
        made = file->item_id;
        LIBMTP_destroy_file_t(file);
        return rc == 0;
    }

    uint32_t CreateFolder(const std::string& name, uint32_t storage, uint32_t parent) override {
        LIBMTP_Clear_Errorstack(device_);
        std::string copy = name;  // libmtp takes it writable
        // libmtp wants the parent before the storage, the reverse of this method's order. Both are
        // plain integers, so a swap would compile unnoticed. The result is the new folder's id, or
        // 0 on failure.
        return LIBMTP_Create_Folder(device_, copy.data(), parent, storage);
    }

    bool Rename(uint32_t id, const std::string& name) override {
        LIBMTP_Clear_Errorstack(device_);
        std::string copy = name;
        return LIBMTP_Set_Object_Filename(device_, id, copy.data()) == 0;
    }

    bool Delete(uint32_t id) override {
        LIBMTP_Clear_Errorstack(device_);
        return LIBMTP_Delete_Object(device_, id) == 0;
    }

    // Joins the texts of the stacked errors with "; " and empties the stack, so a second call
    // finds nothing. The kind comes from the last entry, and the response from the last entry that
    // carries one.
    Failure TakeFailure() override {
        Failure failure;
        for (auto* e = LIBMTP_Get_Errorstack(device_); e; e = e->next) {
            failure.kind = static_cast<Fault>(e->errornumber);
            const char* text = e->error_text ? e->error_text : "";
            // libmtp adds the device's response as "Error 200c: ..." after
            // its own words.
            unsigned code = 0;
            // The digits are read as hexadecimal: "Error 200c: ..." gives 0x200C, which MeaningOf
            // finds in its table as a full store. Text of another form leaves the response as it
            // was.
            if (std::sscanf(text, "Error %4x:", &code) == 1) failure.response = code;
            if (!failure.text.empty()) failure.text += "; ";
            failure.text += text;
        }
        LIBMTP_Clear_Errorstack(device_);
        return failure;
    }

  private:
    // Declared before node_, which is built from it in the constructor. It also outlives the open
    // device, since the destructor's body releases that before the members go.
    RawDevice raw_;
    std::string node_;
    LIBMTP_raw_device_t entry_{};
    LIBMTP_mtpdevice_t* device_ = nullptr;
};

class Libmtp final : public Library {
  public:
    Libmtp() {
        LIBMTP_Set_Debug(0);
        LIBMTP_Init();
    }

    std::vector<RawDevice> Detect() override {
        LIBMTP_raw_device_t* raw = nullptr;
        int count = 0;
        std::vector<RawDevice> out;
        // Finding no device is also a result other than LIBMTP_ERROR_NONE, so an empty list stands
        // for both "none there" and a failed search.
        if (LIBMTP_Detect_Raw_Devices(&raw, &count) != LIBMTP_ERROR_NONE) {
            std::free(raw);
            return out;
        }
        for (int i = 0; i < count; ++i) {
            const LIBMTP_raw_device_t& r = raw[i];
            RawDevice d;
            d.bus = r.bus_location;
            d.devnum = r.devnum;
            d.vendorId = r.device_entry.vendor_id;
            d.productId = r.device_entry.product_id;
            d.vendor = r.device_entry.vendor ? r.device_entry.vendor : "";
            d.product = r.device_entry.product ? r.device_entry.product : "";
            d.flags = r.device_entry.device_flags;
            out.push_back(std::move(d));
        }
        std::free(raw);
        return out;
    }

    std::unique_ptr<Session> Open(const RawDevice& device) override {
        auto session = std::make_unique<LibmtpSession>(device);
        // Null tells the caller that the device is there but could not be opened; the half-made
        // session is destroyed on return.
        if (!session->opened()) return nullptr;
        return session;
    }
};
}  // namespace

// Both numbers are padded to three digits, as usbfs names its nodes: bus 1 and device 4 give
// /dev/bus/usb/001/004.
std::string RawDevice::Node() const {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus, static_cast<unsigned>(devnum));
    return node;
}

std::shared_ptr<Library> SystemLibrary() {
    // libmtp's start-up fills process-wide tables: once.
    static std::once_flag once;
    // Callers share this one instance, which is made at the first call and not when the program
    // loads.
    static std::shared_ptr<Library> library;
    std::call_once(once, [] { library = std::make_shared<Libmtp>(); });
    return library;
}
}  // namespace tessaro::mtp
