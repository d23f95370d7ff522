# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
# Rebuilds after switching branches or folders are quicker through ccache, where it is installed.
ifneq ($(shell command -v ccache),)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
endif
JOBS ?= $(shell nproc)
# The build's own make runs below this one; its folder changes are noise.
MAKEFLAGS += --no-print-directory

# SANITIZE=1 builds everything with AddressSanitizer and UBSan, in its own folder.
ifeq ($(SANITIZE),1)
BUILD_DIR := build-asan
CMAKE_FLAGS += -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF
BUILD_TYPE := Debug
endif

PACKAGES := cmake make g++ pkg-config qt6-base-dev libgl-dev libglx-dev libopengl-dev \
            libxkbcommon-dev fonts-liberation2 libgtest-dev libgmock-dev \
            nlohmann-json3-dev libgpod-dev libtag1-dev libgdk-pixbuf-2.0-dev \
            libsystemd-dev dbus-daemon python3-dbusmock python3-dbus python3-gi \
            desktop-file-utils appstream man-db groff-base dpkg-dev file lintian \
            libxml2-dev libxcb1-dev libpng-dev python3-junitparser \
            libmtp-dev umockdev gir1.2-umockdev-1.0 umtp-responder mtp-tools \
            libimobiledevice-dev libusbmuxd-dev libplist-dev libimobiledevice-utils openssl

QUILLON := $(BUILD_DIR)/quillon
COMPONENT := $(BUILD_DIR)/tessaro/libtessaro.so
REGSVR := $(BUILD_DIR)/tools/quillon-regsvr

.PHONY: deps configure build register run phone test test-tsan bench screenshots install package clean

deps:
	@scripts/ensure-packages.sh $(PACKAGES)

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

register: build
	@if [ -f $(COMPONENT) ]; then $(REGSVR) $(COMPONENT); else echo "No component built yet: Quillon will say it is not registered."; fi

DEMO := $(abspath $(BUILD_DIR))/demo

run: register
	@scripts/make-demo.sh $(DEMO)
	@TESSARO_DEVICES=$(DEMO)/devices.json scripts/run-quillon.sh $(QUILLON)

# Quillon beside an emulated Android phone (tests/rigs/mtp), for as long as the
# window stays open: the MTP path without a phone.
phone: register
	@scripts/emulated-phone.sh -- scripts/run-quillon.sh $(QUILLON)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The component's tests again, built with ThreadSanitizer.
test-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TSAN=ON -DQUILLON_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target tessaro_tests bluetooth_tests mtp_tests iphone_component_tests tessaro
	@cd build-tsan && ctest --output-on-failure -j $(JOBS) -R '^(Detection|Connection|Browse|Confinement|Transfer|RemovableDrives|Engine|DeviceList|DriverModules|MissingModules|Environment|Bluetooth[A-Za-z]*|Mtp[A-Za-z]*|IphoneComponent)\.'

bench: build
	@$(BUILD_DIR)/bench/component_bench
	@$(BUILD_DIR)/bench/cross_copy_bench
	@$(BUILD_DIR)/bench/wait_bench
	@$(BUILD_DIR)/bench/mtp_bench
	@$(BUILD_DIR)/bench/startup_bench
	@$(BUILD_DIR)/bench/trace_bench
	@$(BUILD_DIR)/bench/iphone_bench

# The README's pictures, remade from the real window offscreen.
screenshots: build
	@scripts/screenshots.sh $(BUILD_DIR)

install: build
	@cmake --install $(BUILD_DIR)

# A Debian package, built apart from the working build: installed under /usr,
# without tests or sanitizers.
PACKAGE_DIR := build-package
package: deps
	@cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	       -DQUILLON_TESTS=OFF -DQUILLON_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PACKAGE_DIR) -j $(JOBS)
	@cd $(PACKAGE_DIR) && cpack -G DEB
	@rm -f quillon_*.deb && cp $(PACKAGE_DIR)/quillon_*.deb .
	@ls quillon_*.deb

clean:
	@rm -rf build build-asan build-tsan build-package
