#pragma once
// Stand-in phones behind a stand-in usbmuxd (phone_rig.py), for a test that
// drives libimobiledevice's real client stack. Each rig has its own socket,
// folders and pairing records under the test's folder, points this process's
// USBMUXD_SOCKET_ADDRESS at its socket while it lives, and ends itself after
// its time whatever the test does. Only the rig's own process is stopped.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace phonerig {

struct Phone {
    std::string udid = "00008101-001E30590C08001E";
    std::string name = "Ana's iPhone";
    std::string deviceClass = "iPhone";
    std::string productType = "iPhone14,5";
    std::string version = "16.6";
    std::string build = "20G75";
    std::string serial = "F2LXQ0AAAAAA";
    bool paired = true;            // the host holds a record the phone trusts
    bool forgot = false;           // the host holds a record the phone no longer trusts
    std::string trust = "accept";  // the prompt's answer to a Pair: accept, pending, deny
    bool locked = false;           // PasswordProtected
    bool isPublic = true;          // false: nothing read before a session
    unsigned long long total = 64'000'000'000ULL;
    unsigned long long free = 40'000'000'000ULL;
    unsigned long long rate = 0;  // bytes per second; 0: as fast as it goes
    bool network = false;         // listed by usbmuxd as found over Wi-Fi
    // Names a folder lists that no Linux folder can hold: folder -> name -> size.
    std::map<std::string, std::map<std::string, unsigned long long>> hostile;
};

// An iPad and an iPod touch, as a test that wants several kinds lists them.
Phone Ipad();
Phone IpodTouch();

class Rig {
  public:
    Rig(const std::filesystem::path& dir, std::vector<Phone> phones = {Phone{}}, int seconds = 110);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The folder that is phone `index`'s AFC root.
    std::filesystem::path Folder(size_t index = 0) const;
    const std::string& Udid(size_t index = 0) const { return phones_.at(index).udid; }
    const std::string& Socket() const { return socket_; }

    void Unplug(size_t index = 0);
    void Plug(size_t index = 0);
    // Changes a setting of phone `index`; `json` is the value as JSON.
    void Set(size_t index, const std::string& key, const std::string& json);
    // The phone's name now (a client may have renamed it).
    std::string Name(size_t index = 0);

    // Runs a client program against the rig; its output (both streams) goes
    // to `output`. Returns its exit status, or -1 when it overran `seconds`.
    int Run(const std::vector<std::string>& command, std::string& output, int seconds = 20) const;

    // The rig's log (RIG_DEBUG output), for a failing test's message.
    std::string Log() const;

  private:
    void Stop();
    std::string Command(const std::string& line);

    std::filesystem::path dir_;
    std::vector<Phone> phones_;
    std::string socket_;
    std::string previousAddress_;
    bool hadAddress_ = false;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};
}  // namespace phonerig
