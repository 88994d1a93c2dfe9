#pragma once

// The two directions of a sound card.
enum class WaveDirection { Output, Input };
