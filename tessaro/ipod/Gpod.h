#pragma once
// Owning handles for what libgpod and glib hand out.
//
// The platform's types come first: glib defines TRUE and FALSE as macros.
#include "platform/win/Types.h"
// (glib after)
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gpod/itdb.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaro::ipod {
struct GpodFree {
    void operator()(Itdb_iTunesDB* db) const { itdb_free(db); }
    void operator()(Itdb_PhotoDB* db) const { itdb_photodb_free(db); }
    void operator()(Itdb_Device* device) const { itdb_device_free(device); }
    void operator()(GError* error) const { g_error_free(error); }
    void operator()(gchar* text) const { g_free(text); }
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using MediaDb = std::unique_ptr<Itdb_iTunesDB, GpodFree>;
using PhotoDb = std::unique_ptr<Itdb_PhotoDB, GpodFree>;
using DeviceInfo = std::unique_ptr<Itdb_Device, GpodFree>;
using Text = std::unique_ptr<gchar, GpodFree>;
using Pixbuf = std::unique_ptr<GdkPixbuf, GpodFree>;

// A GError slot to pass to libgpod; frees what it was given.
class ErrorSlot {
  public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error_) g_error_free(error_);
    }
    GError** out() { return &error_; }
    const GError* get() const { return error_; }
    // Forgets the error without freeing it: libgpod frees it itself on some
    // damaged databases that still parse.
    void Drop() { error_ = nullptr; }

  private:
    GError* error_ = nullptr;
};

// The members of a glib list, as what they are.
template <typename T>
std::vector<T*> Members(GList* list) {
    std::vector<T*> out;
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(static_cast<T*>(l->data));
    return out;
}

inline std::string TextOr(const gchar* text, const std::string& fallback = "") {
    return text ? std::string(text) : fallback;
}
}  // namespace tessaro::ipod
