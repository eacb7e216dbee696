# Thin front over CMake: builds, tests and starts the program on Debian 12, installing what it needs first.

BUILD_PACKAGES := cmake make g++ pkg-config qt6-base-dev qt6-qpa-plugins libgtest-dev libx11-dev libxtst-dev librsvg2-bin fonts-dejavu-core
TEST_PACKAGES := $(BUILD_PACKAGES) xvfb xauth desktop-file-utils appstream dpkg-dev file xdotool

.PHONY: run test sanitize clean package bench

run:
	@scripts/ensure-packages $(BUILD_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev
	build/dev/app/quobel

test:
	@scripts/ensure-packages $(TEST_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev
	ctest --preset dev

# The core alone as if Qt were absent, then the core and widget tests, all under ASan and UBSan.
sanitize:
	@scripts/ensure-packages $(TEST_PACKAGES)
	cmake --preset core >/dev/null
	cmake --build --preset core
	ctest --preset core
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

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

# The performance budget, beside a bare Qt window, on a private Xvfb. A benchmark: no part of `make test`.
BENCH_PACKAGES := $(BUILD_PACKAGES) xvfb xauth xdotool x11-utils

bench:
	@scripts/ensure-packages $(BENCH_PACKAGES)
	cmake --preset release >/dev/null
	cmake --build --preset release --target quobel bare_window screen_watch
	bench/run build/release
