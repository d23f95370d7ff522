/*
 * Sorts a device by looking for table words in its lower-cased maker and product names, unless it
 * is already known to run Android.
 */
#include "tessaro/mtp/Category.h"

#include <algorithm>
#include <cctype>

namespace tessaro::mtp {
namespace {
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

LONG CategoryOf(bool android, const std::string& maker, const std::string& product) {
    if (android) return kAndroid;
    const std::string m = Lower(maker);
    const std::string p = Lower(product);
    // Maker "Samsung" with product "YP-P2" gives 11 at the first row; an empty product word
    // matches any name.
    for (const Kind& k : kKinds)
        if (m.find(k.maker) != std::string::npos && p.find(k.product) != std::string::npos)
            return k.category;
    return 0;
}
}  // namespace tessaro::mtp
