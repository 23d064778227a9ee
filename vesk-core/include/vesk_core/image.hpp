// Image jobs in one include: bitmap handles, the job futures, and the module's entry points.
#pragma once

#include <vesk_core/image/bitmap.hpp>
#include <vesk_core/image/futures.hpp>
#include <vesk_core/image/jobs.hpp>
#include <vesk_core/image/waiting.hpp>
