/*
 * Starts a responder on the rig's own folder and lets the real device search find it, so the suite
 * drives the same path as a plugged-in phone. The constructor points root_ at the responder's
 * first storage, where the device's side is then looked at, and Unplug acts on that same
 * responder.
 */
#include "tests/tessaro/conformance/PhoneRig.h"

#include "tessaro/mtp/Driver.h"

namespace conformance {
using namespace tessaro;

PhoneRig::PhoneRig() : phone_(std::make_unique<mtprig::Rig>(side_.path())) {
    root_ = phone_->Storage(0);
}

PhoneRig::~PhoneRig() = default;

std::unique_ptr<Device> PhoneRig::Open() {
    Quiet quiet;
    // libmtp itself, on the environment's staging folder of this rig.
    Environment env;
    env.stagingRoot = side_.path();
    auto found = mtp::Search(env, quiet, side_.path() / "MobileList.log", 0, 100);
    // Null fails the fixture's first assertion, so no test runs without a device.
    if (found.devices.empty()) return nullptr;
    return std::move(found.devices.front());
}

void PhoneRig::Unplug() {
    phone_->Unplug();
}

std::string_view PhoneRig::CannotProvoke(Provoke what) const {
    switch (what) {
        case Provoke::GoneMidListing:
            return "the emulated cable cannot be pulled at a chosen point of one listing "
                   "(MtpComponent.UnpluggedMidListingTheLevelFails pulls it by time)";
        case Provoke::HostileNames:
            return "umtprd names what its folder holds: plain file names";
        case Provoke::FullDevice:
            return "umtprd's storage is a folder of this machine, with its room";
        case Provoke::BigCopies:
            return {};
    }
    return {};
}
}  // namespace conformance
