// English sentence for each result of the FMOD-flavoured layer over the decoding library.
#pragma once

#include "fmod.hpp"

// Maps a result code to a fixed English sentence with one switch, for tools to print beside the
// number. The sentences are string literals, so the pointer stays valid for the whole run and is
// not the caller's to free.
inline const char* FMOD_ErrorString(FMOD_RESULT result) {
  switch (result) {
    case FMOD_OK: return "No errors.";
    case FMOD_ERR_INVALID_PARAM: return "A parameter passed to the function was not valid.";
    case FMOD_ERR_INVALID_HANDLE: return "The object handle passed to the function was not valid.";
    case FMOD_ERR_UNINITIALIZED: return "The system has not been initialized yet.";
    case FMOD_ERR_INITIALIZED: return "The system has already been initialized.";
    case FMOD_ERR_FILE_NOTFOUND: return "The file could not be found or opened.";
    case FMOD_ERR_FILE_BAD: return "The sound data is damaged or does not match its description.";
    case FMOD_ERR_FILE_EOF: return "The end of the sound data came before the requested bytes.";
    case FMOD_ERR_FORMAT: return "The file does not hold a sound bank that can be opened.";
    case FMOD_ERR_UNSUPPORTED: return "The audio format of this sound cannot be decoded.";
    case FMOD_ERR_MEMORY: return "There was not enough memory to complete the operation.";
    case FMOD_ERR_SUBSOUNDS: return "The sub-sound index is outside the sound's sub-sounds.";
  }
  // Reached by a value that matches no case, such as 12 cast to the enum. Without a default label,
  // compilers can warn when a new result has no text above.
  return "Unknown error.";
}
