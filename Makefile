# Thin front over CMake: builds, tests and starts the program on Debian 12, 13 and testing, installing what it needs
# first.

BUILD_PACKAGES := cmake make g++ pkg-config qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-wayland libgtest-dev \
	libx11-dev libxtst-dev libxcb-damage0-dev libxcb-present-dev libxcb-sync-dev libwayland-dev wayland-protocols \
	librsvg2-bin fonts-dejavu-core
RUN_PACKAGES := $(BUILD_PACKAGES)
# GNOME's session as its programs see it: its settings, and the desktop portal that hands them on.
GNOME_SESSION_PACKAGES := dbus-daemon xdg-desktop-portal xdg-desktop-portal-gtk gsettings-desktop-schemas \
	dconf-service dconf-gsettings-backend libglib2.0-bin
TEST_PACKAGES := $(BUILD_PACKAGES) xvfb xauth desktop-file-utils appstream dpkg-dev file xdotool weston xwayland lintian \
	$(GNOME_SESSION_PACKAGES)
# From mutter 50 on, its development kit shows its virtual monitor through PipeWire, and the tests' driver reaches
# it through libei, where older mutters run nested in an X window.
MUTTER_VERSION := $(shell apt-cache policy mutter 2>/dev/null | sed -n 's/^ *Candidate: //p')
MUTTER_DEVKIT_PACKAGES := $(if $(filter-out 4%,$(MUTTER_VERSION)),mutter-dev-bin pipewire wireplumber libei-dev \
	libglib2.0-dev)
CAMPAIGN_PACKAGES := $(TEST_PACKAGES) mutter kwin-wayland sway wl-clipboard wayland-utils breeze \
	$(MUTTER_DEVKIT_PACKAGES)

# The tests on the kernel's display, in a guest machine: mutter as a compositing manager on its Xorg. Xorg, the
# kernel and its display come with the guest (tests/kms/make-guest).
KMS_PACKAGES := $(TEST_PACKAGES) mutter

.PHONY: run test campaign kms releases releases-trixie releases-testing sanitize portable clean package bench

# Only the program: the tests and the benchmark wait for `make test` and `make bench`.
run:
	@scripts/ensure-packages $(BUILD_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev --target quobel
	build/dev/app/quobel

# Everything but the long timing campaigns, which have a target of their own.
test:
	@scripts/ensure-packages $(TEST_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev
	ctest --preset dev

# The long timing campaigns: many rounds on each desktop, under load and after stalls.
campaign:
	@scripts/ensure-packages $(CAMPAIGN_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev
	ctest --preset campaign $(if $(CAMPAIGN_EXCLUDE),-E '$(CAMPAIGN_EXCLUDE)')

# Bare Xorg and mutter on it, on Debian 12's and 13's own kernels with vkms, their virtual display, under QEMU. As
# root: it makes the guests' roots and boots them.
KMS_SUITES := bookworm trixie

kms:
	@scripts/ensure-packages debootstrap git qemu-system-x86
	KMS_EXCLUDE='$(KMS_EXCLUDE)' tests/kms/run $(KMS_SUITES)

# The Debian packages a target installs first (run, test or campaign), for preparing a machine ahead.
packages-%:
	@echo $($(shell echo $* | tr a-z A-Z)_PACKAGES)

# make test on fresh Debian 13 and testing roots, as a new user with sudo would run it on a clean clone of this
# commit, and each release's campaigns in the same root. As root: it makes roots and mounts in them.
# With -j2 both roots are made at once; QUOBEL_LOCK, where set, keeps their builds and tests apart.
releases: releases-trixie releases-testing

releases-trixie:
	@scripts/ensure-packages debootstrap git
	tests/releases/in-root trixie test campaign

releases-testing:
	@scripts/ensure-packages debootstrap git
	tests/releases/in-root testing test "campaign CAMPAIGN_EXCLUDE='$(NOT_ON_TESTING)'"

# On testing, the desktops' campaigns only: the bare X display's take seven minutes of CI's time, and run on Debian
# 12 and 13 (testing's quick tier plays X11 rounds too).
NOT_ON_TESTING := PressTiming

# The core alone as if Qt were absent, then the core and widget tests, all under ASan and UBSan.
sanitize:
	@scripts/ensure-packages $(TEST_PACKAGES)
	cmake --preset core >/dev/null
	cmake --build --preset core
	ctest --preset core
	cmake --preset asan >/dev/null
	cmake --build --preset asan --target core_tests ui_tests
	ctest --preset asan

# Without asking X11 or Wayland which frame showed the lamp, as where neither is installed.
portable:
	@scripts/ensure-packages $(TEST_PACKAGES)
	cmake --preset portable >/dev/null
	cmake --build --preset portable --target quobel ui_tests core_tests
	ctest --preset portable

clean:
	rm -rf build

# The Debian package from the release build, its dependencies worked out by dpkg-shlibdeps.
package:
	@scripts/ensure-packages $(BUILD_PACKAGES) dpkg-dev file
	cmake --preset release >/dev/null
	cmake --build --preset release
	rm -rf build/release/deb
	cpack --config build/release/CPackConfig.cmake -B build/release/deb
	@ls "$(CURDIR)"/build/release/deb/*.deb

# The program beside a plain Qt window doing the same visible work, on a private Xvfb and under weston. A benchmark:
# no part of `make test`.
BENCH_PACKAGES := $(BUILD_PACKAGES) xvfb xauth xdotool weston

bench:
	@scripts/ensure-packages $(BENCH_PACKAGES)
	cmake --preset release >/dev/null
	cmake --build --preset release --target quobel plain_window screen_watch
	bench/run build/release
