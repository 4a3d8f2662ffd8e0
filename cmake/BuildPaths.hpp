// Included into every source of a program that cmake/BuildPaths.cmake gives paths: the look-up behind them.
#pragma once

const char *vybrm_build_path(const char *name);
#define VYBRM_BUILD_PATH(name) (::vybrm_build_path(#name))
