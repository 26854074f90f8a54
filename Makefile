# The two commands of the README, as thin wrappers over the CMake presets.
.PHONY: run test deps build

deps:
	@./scripts/ensure-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build
	./build/bin/diag_fellmoor

test: build
	ctest --preset default
