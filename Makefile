# The two commands a newcomer needs:
#   make run    starts RhVTLDriver.exe under Wine, with the bundled simulators as its peers
#   make test   builds both builds and runs every test: native under ASan+UBSan and again
#               under ThreadSanitizer, Windows under Wine
# Both install what they need from Debian's packages first (as root, once).

.PHONY: run test bench release deps native windows test-native test-wine test-rights test-threads \
	clean

DEBIAN_PACKAGES := cmake ninja-build g++ make mingw-w64 wine wine64 xvfb x11-utils \
	libsimpleini-dev googletest libgtest-dev libgmock-dev libbenchmark-dev clang \
	libclang-rt-14-dev imagemagick

JOBS ?= 2
# Also for the builds a build starts itself (the 32-bit IDE interface DLL's).
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "installing:$$missing"; \
		apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

test-native: native
	ctest --test-dir build/native -L '^(unit|sim)$$' --no-tests=error --output-on-failure -j $(JOBS)

# Wine tests run one at a time: they share the prefix's registry and display.
# Tests known to fail under Wine are named here, as a ctest regular expression, and left out
# until they are mended (they still run natively). None is known now.
WINE_KNOWN_FAILURES :=
test-wine: windows
	tests/wine/session build/windows \
		ctest --test-dir build/windows -L '^wine$$' $(if $(WINE_KNOWN_FAILURES),-E '$(WINE_KNOWN_FAILURES)') \
		--no-tests=error --output-on-failure

# The scenarios that check what the driver may write with a standard user's rights, run by
# Wine as an ordinary account (made by the session when missing), in folders it may not change.
# Inside a root session as well: ctest lists the Wine scenarios of a newly built program
# through that session before it picks tests by label.
test-rights: windows
	tests/wine/session build/windows tests/wine/user-session build/windows \
		ctest --test-dir build/windows -L user-rights --no-tests=error --output-on-failure

# The unit tests again under ThreadSanitizer: the driver's threads share flags and lists.
test-threads: deps
	cmake --preset native-tsan >/dev/null
	cmake --build --preset native-tsan -j $(JOBS) --target rhvtl_tests debugger_sim_tests \
		ide_server_sim_tests
	TSAN_OPTIONS=halt_on_error=1 build/native-tsan/bin/rhvtl_tests --gtest_brief=1
	TSAN_OPTIONS=halt_on_error=1 build/native-tsan/bin/debugger_sim_tests --gtest_brief=1 \
		--gtest_filter='DebuggerSession*'
	TSAN_OPTIONS=halt_on_error=1 build/native-tsan/bin/ide_server_sim_tests --gtest_brief=1

# Each lane's time (its build and its run) is printed at the end and kept in build/test-times.
TEST_LANES := test-native test-threads test-wine test-rights
test: deps
	@mkdir -p build && : > build/test-times
	@for lane in $(TEST_LANES); do \
		start=$$(date +%s); \
		$(MAKE) --no-print-directory $$lane || exit 1; \
		echo "$$lane: $$(( $$(date +%s) - start )) s" >> build/test-times; \
	done
	@echo "time per lane:"; sed 's/^/  /' build/test-times

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	bench/run-bench build/bench

# The ZIP users install from: build/windows/RhVTLDriver-<version>-win64.zip, its programs
# stripped (the unstripped ones stay in build/windows/bin), with the 32-bit IDE interface DLL
# for 32-bit Rhapsody in x86\ (mingw-w64 brings the i686 compilers as well).
release: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target RhVTLDriver ZiRUZOVA ZiRUZOVA_x86
	cd build/windows && cpack -G ZIP

# Only the programs the demo runs, so that a first start does not wait for the tests to build.
run: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target RhVTLDriver vantrel-sim rhapsody-sim rhvtl-tour \
		wine-sleeper
	tools/run-driver build/windows

clean:
	rm -rf build
